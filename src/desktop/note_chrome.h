#pragma once
// The parts of a note card that the platform style would draw in its own colours, drawn instead in
// the note's text colour, taken from the widget's palette (WindowText): the slim scroll bar of a
// tall note. One style object serves every note; nothing is made per note beyond the palette.

#include "ui/slim_scroll_bar_style.h"

namespace brim {

class NoteChromeStyle final : public SlimScrollBarStyle {
    Q_OBJECT
public:
    // The scroll bar: this wide, its groove inset by these margins; the handle has rounded corners
    // and at least a minimum length.
    static constexpr int scrollBarWidth = 7;
    static constexpr int grooveTop = 4, grooveRight = 2, grooveBottom = 4, grooveLeft = 0;
    static constexpr qreal handleRadius = 2;
    static constexpr int handleMinimumLength = 24;
    static constexpr qreal handleAlpha = 0.3, handleHoverAlpha = 0.45;

    // The one instance, made on first use and kept until the application goes.
    static NoteChromeStyle* shared();

private:
    NoteChromeStyle();
};

}  // namespace brim
