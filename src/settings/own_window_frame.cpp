/*
 * A fixed-size top-level window around one content widget, which is reused rather than destroyed:
 * closing it hides it, and the next show brings it back where it was. Showing places it the first
 * time and takes a heap hold, which hiding gives up. Ctrl+W goes through close(), so it reaches
 * willClose just as the title bar's button does.
 */
#include "settings/own_window_frame.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include "settings/kit/kit_accessibility.h"

namespace brim {

OwnWindowFrame::OwnWindowFrame(Options options, QWidget* content)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      options_(std::move(options)) {
    setAccessibleRole(*this, options_.accessibleRole);
    setWindowTitle(options_.title);
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    setFixedSize(options_.size);

    // Ctrl+W: only exactly Control with W; Ctrl+Shift+W and Ctrl+Alt+W are left to others.
    auto* closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    closeShortcut->setContext(Qt::WindowShortcut);
    connect(closeShortcut, &QShortcut::activated, this, [this] { close(); });
}

// Centres on the screen under the pointer, or the primary one if the pointer is on none. For an
// 800x600 window on a 1920x1040 area at the origin, the centre (959, 519) gives (559, 219).
void OwnWindowFrame::centreOnce() {
    if (placed_) return;
    placed_ = true;
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    move(available.center() - QPoint(width() / 2, height() / 2));
}

void OwnWindowFrame::showEvent(QShowEvent* event) {
    centreOnce();
    heap_ = HeapRetention::hold();
    QWidget::showEvent(event);
}

void OwnWindowFrame::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    heap_ = {};
}

bool OwnWindowFrame::focusNextPrevChild(bool next) {
    const bool moved = QWidget::focusNextPrevChild(next);
    if (!testAttribute(Qt::WA_KeyboardFocusChange)) {
        setAttribute(Qt::WA_KeyboardFocusChange);
        // Setting the attribute repaints nothing by itself, so the control that has just taken
        // focus is redrawn with it set.
        if (QWidget* focused = focusWidget()) focused->update();
    }
    return moved;
}

void OwnWindowFrame::closeEvent(QCloseEvent* event) {
    // Runs before the base handler accepts the close, while the window is still showing.
    if (options_.willClose) options_.willClose();
    QWidget::closeEvent(event);
}

void OwnWindowFrame::mousePressEvent(QMouseEvent* event) {
    // Presses that no control took reach the window: on the background, they move it.
    if (options_.movableByBackground && event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace brim
