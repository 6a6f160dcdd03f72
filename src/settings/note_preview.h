#pragma once
// A miniature screen that shows one note where it sits and as it looks: a wallpaper with the top
// bar, and the note's card at `scale` times its real size. It shows the note it is given and
// changes nothing. Given a new version of the note, the card slides along a spring when the
// placement changed and blends into its new look when the style changed; anything else shows at
// once.
//
// The miniature is 164 points high and as wide as it is laid out. A free position is read against
// a reference screen of 1512 x 982 points, whatever screen the note really is on, and the card is
// kept inside the miniature. For screen readers it is one picture named "Aperçu de la note".

#include <QImage>
#include <QWidget>

#include <optional>

#include "model/note.h"
#include "platform/tracked_render.h"
#include "settings/kit/animation.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/shadows.h"

namespace brim {

class NotePreview : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal previewHeight = 164;
    static constexpr qreal referenceWidth = 1512;
    static constexpr qreal referenceHeight = 982;
    static constexpr int maximumLines = 3;  // of a text, and rows of a checklist
    static Animation placementAnimation() { return Animation::spring(0.45, 0.8); }
    static Animation styleAnimation() { return Animation::spring(0.35, 0.85); }

    // `scale`: the factor applied to every size of the note's style; `menuBarHeight`: the height
    // of the drawn top bar; `margin`: the smallest gap between the card and the miniature's left
    // and right edges.
    NotePreview(KitEnvironment& environment, qreal scale, qreal menuBarHeight, qreal margin, QWidget* parent = nullptr);

    const std::optional<Note>& note() const { return note_; }
    void setNote(const Note& note);

    // What the card shows: up to three lines of a text (empty lines skipped), or up to three
    // checklist items; the placeholder "Note vide" for a text without anything but white space
    // and for an empty checklist.
    struct Content {
        bool isPlaceholder = false;
        QString text;                 // a text note, or the placeholder
        QList<ChecklistItem> items;   // a checklist note
    };
    static Content contentOf(const NoteContent& content);

    // The card's top-left corner, for a card of `card` size in a miniature of `preview` size.
    static QPointF cardOrigin(const NotePlacement& placement, QSizeF preview, QSizeF card, qreal menuBarHeight);

    // The card as drawn now, and where it is going, in the preview's coordinates.
    QRectF cardRect() const;
    QRectF targetCardRect() const { return target_; }
    // The opacity of the whole card: 0.35 for a hidden note.
    qreal cardOpacity() const;
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What blends when the style changes.
    struct Look {
        QColor background;  // with the card's opacity
        QColor text;
        qreal cornerRadius = 0;
    };
    Look lookOf(const NoteStyle& style) const;
    Look drawnLook() const;
    QSizeF cardSize(const Note& note, qreal width) const;
    void place(const std::optional<Animation>& animation);
    void updateShadow();
    void paintWallpaper(QPainter& painter);
    void paintCard(QPainter& painter);

    KitEnvironment& environment_;
    qreal scale_;
    qreal menuBarHeight_;
    qreal margin_;
    std::optional<Note> note_;
    ColorScheme scheme_ = ColorScheme::light;
    QRectF target_;
    AnimatedValue x_;
    AnimatedValue y_;
    AnimatedValue width_;
    AnimatedValue height_;
    AnimatedValue blend_;  // 0: the look before the last style change, 1: the new one
    Look from_;
    Look to_;
    QImage wallpaper_;  // at the last size and scale drawn
    ShadowCaster caster_;
    TrackedRender render_;
};

}  // namespace brim
