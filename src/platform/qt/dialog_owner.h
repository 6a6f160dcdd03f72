#pragma once
// The window a dialog belongs to, and the keyboard going back to it once the dialog is gone.
//
// A dialog opened from one of the application's windows (the settings window asking before it
// deletes a note, the colour picker of a note, the result of a check for updates) is transient
// for that window: the window manager keeps it above that window and, when it closes, gives the
// keyboard back to that window rather than to whatever lies under the pointer. Some window
// managers hand the keyboard elsewhere all the same, so the dialog's owner also asks for it back.

class QWidget;

namespace brim {

// The application's window that has the keyboard, when a dialog can belong to it: a visible
// ordinary window or dialog; never a note panel, a menu or a tooltip. None otherwise.
QWidget* activeOwnWindow();

// Brings `window` to the front with the keyboard in the next turn of the event loop, when it is
// still shown; none: nothing.
void returnKeyboardTo(QWidget* window);

}  // namespace brim
