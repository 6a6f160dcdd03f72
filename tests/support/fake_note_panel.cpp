/*
 * Mimics a panel's state in plain fields and logs the calls that act on it. Key status changes go
 * through setKey(), whether they come from showing, hiding, closing or resignKey(), so the handler
 * hears of real changes only. Closing is final: the showing calls are still logged afterwards but
 * no longer make the panel visible or key. A test that writes `key` directly bypasses the handler.
 */
#include "support/fake_note_panel.h"

namespace brim::test {

namespace {

// Format 'g' drops trailing zeros, so 220.0 is logged as "220" and 10.5 as "10.5".
QString number(double value) { return QString::number(value, 'g', 10); }
QString boolean(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// The QPointer is null if the widget has already been destroyed elsewhere, and deleting null does
// nothing.
FakeNotePanel::~FakeNotePanel() { delete content_.data(); }

void FakeNotePanel::resignKey() { setKey(false); }

Rect FakeNotePanel::frame() const { return currentFrame; }

void FakeNotePanel::setFrame(const Rect& frame) {
    calls << QStringLiteral("setFrame %1 %2 %3 %4")
                 .arg(number(frame.x), number(frame.y), number(frame.width), number(frame.height));
    currentFrame = frame;
}

void FakeNotePanel::orderFrontRegardless() {
    calls << QStringLiteral("orderFrontRegardless");
    if (!closed) visible = true;
}

void FakeNotePanel::orderOut() {
    calls << QStringLiteral("orderOut");
    visible = false;
    // A hidden window cannot hold the keyboard focus.
    setKey(false);
}

bool FakeNotePanel::isVisible() const { return visible; }

bool FakeNotePanel::ignoresMouseEvents() const { return ignoring; }

void FakeNotePanel::setIgnoresMouseEvents(bool ignores) {
    calls << QStringLiteral("setIgnoresMouseEvents ") + boolean(ignores);
    ignoring = ignores;
}

NoteSharingType FakeNotePanel::sharingType() const { return sharing; }

bool FakeNotePanel::setSharingType(NoteSharingType type) {
    calls << QStringLiteral("setSharingType ") +
                 (type == NoteSharingType::none ? QStringLiteral("none") : QStringLiteral("readOnly"));
    sharing = type;
    // The type is stored even when the answer is false, so sharingType() then still returns none.
    return type == NoteSharingType::readOnly || honoursSharingNone;
}

bool FakeNotePanel::allowsKeyStatus() const { return allowsKey; }

void FakeNotePanel::setAllowsKeyStatus(bool allows) {
    calls << QStringLiteral("setAllowsKeyStatus ") + boolean(allows);
    // Affects later makeKeyAndOrderFront() calls only; a panel that is already key stays key.
    allowsKey = allows;
}

void FakeNotePanel::makeKeyAndOrderFront() {
    calls << QStringLiteral("makeKeyAndOrderFront");
    if (closed) return;
    visible = true;
    if (allowsKey) setKey(true);
}

bool FakeNotePanel::isKeyWindow() const { return key; }

void FakeNotePanel::setKeyStatusHandler(std::function<void(bool isKey)> handler) {
    keyStatusHandler_ = std::move(handler);
}

void FakeNotePanel::invalidateShadow() { calls << QStringLiteral("invalidateShadow"); }

void FakeNotePanel::close() {
    calls << QStringLiteral("close");
    closed = true;
    allowsKey = false;
    visible = false;
    setKey(false);
}

bool FakeNotePanel::isClosed() const { return closed; }

void FakeNotePanel::setContent(QWidget* content) {
    calls << QStringLiteral("setContent");
    // Setting the same widget again must stop here, or the delete below would destroy the widget
    // about to be kept.
    if (content_ == content) return;
    delete content_.data();
    content_ = content;
}

QWidget* FakeNotePanel::content() const { return content_; }

bool FakeNotePanel::isTranslucent() const { return translucent; }

void FakeNotePanel::setKey(bool isKey) {
    if (key == isKey) return;
    key = isKey;
    // The new state is captured by value, so two quick changes are told as two separate values.
    // The handler is looked up only when this runs, so one set in the meantime gets the call.
    const auto tell = [this, isKey] {
        if (keyStatusHandler_) keyStatusHandler_(isKey);
    };
    if (loop_)
        loop_->post(lifetime_.guard(tell));
    else
        tell();
}

}  // namespace brim::test
