#include "platform/qt/dialog_owner.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace brim {

QWidget* activeOwnWindow() {
    QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible()) return nullptr;
    const Qt::WindowType type = active->windowType();
    return type == Qt::Window || type == Qt::Dialog ? active : nullptr;
}

void returnKeyboardTo(QWidget* window) {
    if (!window || !window->isVisible()) return;
    // Asked once the dialog's going has reached the window manager, and again a little later
    // while no window of the application has the keyboard: xfwm4 hands it, some time after the
    // dialog has gone, to the window it falls back on, whatever was asked before.
    QTimer::singleShot(0, window, [window] {
        if (!window->isVisible()) return;
        window->raise();
        window->activateWindow();
    });
    for (const int delay : {150, 400}) {
        QTimer::singleShot(delay, window, [window] {
            if (!window->isVisible() || QApplication::activeWindow()) return;
            window->raise();
            window->activateWindow();
        });
    }
}

}  // namespace brim
