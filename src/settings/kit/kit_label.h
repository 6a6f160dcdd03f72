#pragma once
// A text of the kit: a label in one of the kit's fonts and colours, which follows the colour
// scheme.

#include <QLabel>

#include "platform/tracked_render.h"
#include "settings/kit/kit_environment.h"

namespace brim {

class KitLabel : public QLabel {
    Q_OBJECT
public:
    KitLabel(KitEnvironment& environment, const QString& text, const QFont& font, KitColor color,
             QWidget* parent = nullptr);

    const KitColor& color() const { return color_; }
    void setColor(const KitColor& color);

private:
    KitEnvironment& environment_;
    KitColor color_;
    TrackedRender render_;
};

}  // namespace brim
