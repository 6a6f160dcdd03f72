#pragma once
// A segmented choice: a row of capsule segments on a glass track, with a white thumb behind the
// selected one that slides and resizes to the segment the user picks. A selection that matches no
// segment shows no thumb; picking a segment then fades the thumb in. The larger variant has
// larger text and no minimum segment width.
//
// For screen readers the picker is a group named by its accessibility label, holding one radio
// button per segment. With the keyboard, Tab reaches the selected segment, the arrow keys pick the
// previous or next one, and Space picks the focused one.
//
// CapsulePicker<T> picks values of T through a binding; CapsulePickerView is the same picker by
// segment index, for code that holds the selection itself.

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include "platform/tracked_render.h"
#include "settings/kit/animation.h"
#include "settings/kit/binding.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/shadows.h"

namespace brim {

class CapsulePickerView : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString title;
        QString symbol;  // may be empty
        GlossTint tint;  // the selected segment's symbol, and the thumb's shadow
    };

    static Animation selectionAnimation() { return Animation::spring(0.38, 0.78); }

    CapsulePickerView(KitEnvironment& environment, QList<Segment> segments, bool large,
                      const QString& accessibilityLabel = QString(), QWidget* parent = nullptr);

    int count() const { return static_cast<int>(segments_.size()); }
    bool isLarge() const { return large_; }
    std::optional<int> selectedIndex() const { return selected_; }
    QAbstractButton* segmentButton(int index) const;

    // Shows `index` as the selection (none: no thumb). Animated, the thumb slides along the
    // picker's spring; otherwise it jumps.
    void showSelection(std::optional<int> index, bool animated);

    // The thumb as drawn now, in the picker's coordinates, and its opacity (0: no thumb).
    QRectF thumbRect() const;
    qreal thumbOpacity() const { return thumbOpacity_.value(); }
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The user picked the segment at `index` (a click, Space, an arrow key), also when it was
    // already selected.
    void picked(int index);

protected:
    // What picking a segment does: by default, shows it selected with the animation.
    virtual void pick(int index);

    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

    KitEnvironment& environment() const { return environment_; }

private:
    friend class PickerSegment;
    void moveFocus(int from, int step);
    void placeThumb(bool animated);
    void updateShadows();
    void paintTrack(QPainter& painter);  // the track and the thumb
    int tabStop() const;

    KitEnvironment& environment_;
    QList<Segment> segments_;
    bool large_;
    QList<QAbstractButton*> buttons_;
    std::optional<int> selected_;
    bool settingStates_ = false;
    ColorScheme scheme_ = ColorScheme::light;
    AnimatedValue thumbX_;
    AnimatedValue thumbWidth_;
    AnimatedValue thumbOpacity_;
    ShadowCaster caster_;
    TrackedRender render_;
};

template <typename T>
class CapsulePicker : public CapsulePickerView {
public:
    struct Item {
        T value;
        QString title;
        QString symbol;
        GlossTint tint;
    };

    CapsulePicker(KitEnvironment& environment, QList<Item> items, Binding<T> selection, bool large = false,
                  const QString& accessibilityLabel = QString(), QWidget* parent = nullptr)
        : CapsulePickerView(environment, segmentsOf(items), large, accessibilityLabel, parent),
          items_(std::move(items)),
          selection_(std::move(selection)),
          selectionRender_(environment.loop(), [this] { showSelection(indexOf(selection_.get()), animateNext_); }) {
        selectionRender_.renderNow();
    }

    const QList<Item>& items() const { return items_; }

protected:
    void pick(int index) override {
        withoutObservationTracking([&] { selection_.set(items_[index].value); });
        // The selection the user made slides into place; a change from elsewhere jumps.
        animateNext_ = true;
        selectionRender_.renderNow();
        animateNext_ = false;
    }

private:
    static QList<Segment> segmentsOf(const QList<Item>& items) {
        QList<Segment> segments;
        for (const Item& item : items) segments.append({item.title, item.symbol, item.tint});
        return segments;
    }
    std::optional<int> indexOf(const T& value) const {
        for (qsizetype i = 0; i < items_.size(); ++i) {
            if (items_[i].value == value) return static_cast<int>(i);
        }
        return std::nullopt;
    }

    QList<Item> items_;
    Binding<T> selection_;
    bool animateNext_ = false;
    TrackedRender selectionRender_;
};

}  // namespace brim
