#include "platform/qt/dialog_owner.h"

#include <QApplication>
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
    window->raise();
    window->activateWindow();
}

}  // namespace brim
