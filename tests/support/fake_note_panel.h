#pragma once
// A note panel without a display. The state is in plain fields that a test may read or set, and
// every call that changes something is written to `calls`, in order, so that a test can tell
// which platform calls were made ("setFrame 10 20 220 40", "orderFrontRegardless", "orderOut",
// "setIgnoresMouseEvents true", "setSharingType none", "setAllowsKeyStatus true",
// "makeKeyAndOrderFront", "invalidateShadow", "close", "setContent"). Reads are not recorded.
// Like the X11 panel, it does not honour the sharing type none unless told to, takes key status
// only while allowed, and stays down once closed. Given a main loop, it tells key-status changes
// through it, later, as the real panel does; without one, at once.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/lifetime.h"
#include "platform/main_loop.h"
#include "platform/note_panel.h"

namespace brim::test {

class FakeNotePanel final : public NotePanelPort {
public:
    explicit FakeNotePanel(MainLoop* loop = nullptr) : loop_(loop) {}
    ~FakeNotePanel() override;

    Rect currentFrame{0, 0, 220, 40};
    bool visible = false;
    bool ignoring = false;
    NoteSharingType sharing = NoteSharingType::readOnly;
    bool honoursSharingNone = false;
    bool allowsKey = false;
    bool key = false;
    bool closed = false;
    bool translucent = true;
    QStringList calls;

    // The user moves the keyboard focus elsewhere: a key panel loses it and tells its handler.
    void resignKey();

    Rect frame() const override;
    void setFrame(const Rect& frame) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    bool isVisible() const override;
    bool ignoresMouseEvents() const override;
    void setIgnoresMouseEvents(bool ignores) override;
    NoteSharingType sharingType() const override;
    bool setSharingType(NoteSharingType type) override;
    bool allowsKeyStatus() const override;
    void setAllowsKeyStatus(bool allows) override;
    void makeKeyAndOrderFront() override;
    bool isKeyWindow() const override;
    void setKeyStatusHandler(std::function<void(bool isKey)> handler) override;
    void invalidateShadow() override;
    void close() override;
    bool isClosed() const override;
    // Takes ownership, as the real panel does; the widget is not shown anywhere.
    void setContent(QWidget* content) override;
    QWidget* content() const override;
    QWidget* contentParent() const override { return nullptr; }
    bool isTranslucent() const override;

private:
    void setKey(bool isKey);

    MainLoop* loop_;
    std::function<void(bool)> keyStatusHandler_;
    QPointer<QWidget> content_;
    LifetimeToken lifetime_;
};

}  // namespace brim::test
