/*
 * Feeds the note's scroll bar measures to the slim style and hands out one shared instance.
 */
#include "desktop/note_chrome.h"

#include <QApplication>
#include <QPointer>

namespace brim {

NoteChromeStyle::NoteChromeStyle()
    : SlimScrollBarStyle(Look{scrollBarWidth, QMargins(grooveLeft, grooveTop, grooveRight, grooveBottom), handleRadius,
                              handleMinimumLength, handleAlpha, handleHoverAlpha}) {}

NoteChromeStyle* NoteChromeStyle::shared() {
    static QPointer<NoteChromeStyle> style;
    // QPointer reads null once qApp has deleted the style, so no dangling pointer is returned.
    if (!style) {
        style = new NoteChromeStyle;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace brim
