#pragma once
// A fake note panel that outlives its owner: the owner gets a KeptNotePanel, which forwards every
// call to a test::FakeNotePanel that the test holds too, so the test can still look at a panel
// after its window controller has closed and dropped it.

#include <memory>

#include "support/fake_note_panel.h"

namespace brim::test {

class KeptNotePanel final : public NotePanelPort {
public:
    explicit KeptNotePanel(std::shared_ptr<FakeNotePanel> panel) : panel_(std::move(panel)) {}

    Rect frame() const override { return panel_->frame(); }
    void setFrame(const Rect& frame) override { panel_->setFrame(frame); }
    void orderFrontRegardless() override { panel_->orderFrontRegardless(); }
    void orderOut() override { panel_->orderOut(); }
    bool isVisible() const override { return panel_->isVisible(); }
    bool ignoresMouseEvents() const override { return panel_->ignoresMouseEvents(); }
    void setIgnoresMouseEvents(bool ignores) override { panel_->setIgnoresMouseEvents(ignores); }
    NoteSharingType sharingType() const override { return panel_->sharingType(); }
    bool setSharingType(NoteSharingType type) override { return panel_->setSharingType(type); }
    bool allowsKeyStatus() const override { return panel_->allowsKeyStatus(); }
    void setAllowsKeyStatus(bool allows) override { panel_->setAllowsKeyStatus(allows); }
    void makeKeyAndOrderFront() override { panel_->makeKeyAndOrderFront(); }
    bool isKeyWindow() const override { return panel_->isKeyWindow(); }
    void setKeyStatusHandler(std::function<void(bool isKey)> handler) override {
        panel_->setKeyStatusHandler(std::move(handler));
    }
    void invalidateShadow() override { panel_->invalidateShadow(); }
    void close() override { panel_->close(); }
    bool isClosed() const override { return panel_->isClosed(); }
    void setContent(QWidget* content) override { panel_->setContent(content); }
    QWidget* content() const override { return panel_->content(); }
    QWidget* contentParent() const override { return panel_->contentParent(); }
    bool isTranslucent() const override { return panel_->isTranslucent(); }

    // The owner is gone: its handler must not be called any more, and its content goes with it.
    ~KeptNotePanel() override {
        panel_->setKeyStatusHandler(nullptr);
        delete panel_->content();
    }

private:
    std::shared_ptr<FakeNotePanel> panel_;
};

}  // namespace brim::test
