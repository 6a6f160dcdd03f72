#pragma once
// The top-level window of the settings and About windows. It keeps the window manager's frame and
// title bar, has a fixed size, cannot be minimised or maximised, and is only hidden when closed,
// so that the next showing finds it as it was. Ctrl+W closes it while it has the keyboard.

#include <QAccessible>
#include <QWidget>

#include <functional>

#include "platform/heap_retention.h"

namespace brim {

class OwnWindowFrame : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        // The size of the content, under the window manager's title bar.
        QSize size;
        // Dragging the window's background moves the window.
        bool movableByBackground = false;
        // Runs when the window is about to close, before it hides.
        std::function<void()> willClose;
        // What screen readers present it as (a window or a dialog), named by its title.
        QAccessible::Role accessibleRole = QAccessible::Window;
    };

    OwnWindowFrame(Options options, QWidget* content);

    bool isMovableByBackground() const { return options_.movableByBackground; }
    // Puts the window in the middle of the screen that has the pointer; once, before its first showing.
    void centreOnce();

protected:
    // Tab and Shift+Tab: the control with the keyboard shows its focus ring, also when it is the
    // window's only Tab stop and the keyboard stays where it was.
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Options options_;
    bool placed_ = false;
    // While the window is on screen (see HeapRetention).
    HeapRetention heap_;
};

}  // namespace brim
