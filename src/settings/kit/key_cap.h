#pragma once
// One key of a shortcut, drawn as a key cap: the key's text on a raised rounded face with a
// darker edge below it. A single character sits on a square cap of at least 26 points; longer
// labels get 5 points more on each side.

#include <QWidget>

#include "platform/tracked_render.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/shadows.h"

namespace brim {

class KeyCap : public QWidget {
    Q_OBJECT
public:
    KeyCap(KitEnvironment& environment, const QString& label, QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The cap's frame for `label`, drop edge excluded.
    static QSizeF frameSize(const QString& label);
    // How far the drop edge reaches below the frame.
    static constexpr qreal dropDepth = 1.5;

    // The cap of `label` over `face` (its frame), without its shadow; for views that draw caps
    // themselves.
    static void paint(QPainter& painter, const QRectF& face, const QString& label, ColorScheme scheme);
    static KitShadow shadow(const QRectF& face, ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShadow();

    KitEnvironment& environment_;
    QString label_;
    ColorScheme scheme_ = ColorScheme::light;
    ShadowCaster caster_;
    TrackedRender render_;
};

}  // namespace brim
