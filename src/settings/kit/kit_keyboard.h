#pragma once
// Keyboard use of the kit's windows: when a control shows the focus ring, the order of the Tab
// stops, and scroll areas that keep the control with the keyboard in view.

#include <QScrollArea>

class QStyle;

namespace brim {

// True while `widget` has the keyboard focus and the keyboard moved it there (Tab, Shift+Tab,
// arrows): when the kit draws its focus ring around it. A click takes the ring away.
bool showsKeyboardFocus(const QWidget& widget);

// Orders the Tab stops under `root` by the widget tree: each parent's children in the order the
// views added them, which is the order they show in. A control made later (the button that comes
// with a status) is then reached where it shows, not last.
void orderTabStops(QWidget& root);

// The scroll bar of the kit's scroll areas: a slim handle with round ends in the text colour of
// the scheme (the scroll bar's palette), no arrows, no groove.
QStyle* kitScrollBarStyle();

// A vertical scroll area of the kit: transparent, without a frame, with the kit's scroll bar, and
// not a Tab stop of its own. When a control inside it takes the keyboard focus, it scrolls that
// control's row (a SettingsRow, or the control itself) fully into view, clear of the bands at
// its top and bottom edges where the content fades or lies under something else.
class KitScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit KitScrollArea(QWidget* parent = nullptr);

    // The parts of the viewport at its top and bottom that do not count as showing the content.
    void setEdgeBands(int top, int bottom);
    // Scrolls `descendant` of the content (with its row) fully into view.
    void showFully(QWidget& descendant);

private:
    int topBand_ = 0;
    int bottomBand_ = 0;
};

}  // namespace brim
