#pragma once
// A small read-only value (a percentage, a size, the version): tinted text on a faint capsule of
// the same tint, at least 58 points wide, so that a column of badges lines up.

#include <QWidget>

#include "platform/tracked_render.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_environment.h"

namespace brim {

class ValueBadge : public QWidget {
    Q_OBJECT
public:
    ValueBadge(KitEnvironment& environment, const QString& text, const GlossTint& tint, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const GlossTint& tint() const { return tint_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& environment_;
    QString text_;
    GlossTint tint_;
    ColorScheme scheme_ = ColorScheme::light;
    TrackedRender render_;
};

}  // namespace brim
