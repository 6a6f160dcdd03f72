// What every note panel does, checked on the X11 panel and on the fake that the other tests use
// in its place, so that the fake cannot drift from the real thing.
#include <gmock/gmock.h>

#include <QPointer>
#include <QWidget>

#include "platform/x11/x11_note_panel.h"
#include "panel_desktop.h"
#include "support/fake_note_panel.h"

namespace brim {
namespace {

using test::eventually;

// Each test body runs once per type in Panels, on a newly built panel, and reaches it through
// NotePanelPort so that it can use only what both kinds share.
template <typename Panel>
class NotePanelContractTest : public ::testing::Test {
protected:
    Panel panel;
};

using Panels = ::testing::Types<X11NotePanel, test::FakeNotePanel>;
TYPED_TEST_SUITE(NotePanelContractTest, Panels);

TYPED_TEST(NotePanelContractTest, StartsHiddenAtTheOriginWithTheDefaultSettings) {
    NotePanelPort& p = this->panel;
    EXPECT_EQ(p.frame(), Rect(0, 0, 220, 40));
    EXPECT_FALSE(p.isVisible());
    EXPECT_FALSE(p.ignoresMouseEvents());
    EXPECT_EQ(p.sharingType(), NoteSharingType::readOnly);
    EXPECT_FALSE(p.allowsKeyStatus());
    EXPECT_FALSE(p.isKeyWindow());
    EXPECT_FALSE(p.isClosed());
    EXPECT_EQ(p.content(), nullptr);
}

TYPED_TEST(NotePanelContractTest, KeepsItsFrameExactlyAsSetAndMovesWithItsOrigin) {
    NotePanelPort& p = this->panel;
    // The fractions must come back unrounded, although an X window sits on whole pixels.
    p.setFrame(Rect{12.5, 300.25, 240, 61.5});
    EXPECT_EQ(p.frame(), Rect(12.5, 300.25, 240, 61.5));
    p.orderFrontRegardless();
    p.setFrameOrigin(Point{40, 50});
    EXPECT_EQ(p.frame(), Rect(40, 50, 240, 61.5));
    p.orderOut();
}

TYPED_TEST(NotePanelContractTest, ShowsAndHidesAndRemembersItsSettings) {
    NotePanelPort& p = this->panel;
    p.orderFrontRegardless();
    EXPECT_TRUE(p.isVisible());
    p.setIgnoresMouseEvents(true);
    EXPECT_TRUE(p.ignoresMouseEvents());
    p.orderOut();
    EXPECT_FALSE(p.isVisible());
    EXPECT_TRUE(p.ignoresMouseEvents());
    p.setAllowsKeyStatus(true);
    EXPECT_TRUE(p.allowsKeyStatus());
}

TYPED_TEST(NotePanelContractTest, CannotKeepItselfOutOfScreenCaptures) {
    NotePanelPort& p = this->panel;
    // The result tells whether the panel can honour the setting, yet the setting is stored either
    // way: none returns false and still reads back as none.
    EXPECT_FALSE(p.setSharingType(NoteSharingType::none));
    EXPECT_EQ(p.sharingType(), NoteSharingType::none);
    EXPECT_TRUE(p.setSharingType(NoteSharingType::readOnly));
    EXPECT_EQ(p.sharingType(), NoteSharingType::readOnly);
}

TYPED_TEST(NotePanelContractTest, BecomesKeyOnlyWhenAllowed) {
    NotePanelPort& p = this->panel;
    QList<bool> changes;
    p.setKeyStatusHandler([&](bool isKey) { changes.append(isKey); });

    p.makeKeyAndOrderFront();
    EXPECT_TRUE(p.isVisible());
    // There is no condition to wait for when a change must not come, so the check follows a sync
    // with the X server instead of eventually().
    test::XServer().sync();
    EXPECT_FALSE(p.isKeyWindow());

    p.setAllowsKeyStatus(true);
    p.makeKeyAndOrderFront();
    // Comparing the whole list also catches a repeated report: a second true would give {true,
    // true} and not match.
    EXPECT_TRUE(eventually([&] { return p.isKeyWindow() && changes == QList<bool>{true}; }));

    p.orderOut();
    EXPECT_TRUE(eventually([&] { return !p.isKeyWindow() && changes == QList<bool>{true, false}; }));
}

TYPED_TEST(NotePanelContractTest, StaysDownOnceClosed) {
    NotePanelPort& p = this->panel;
    // Allowed first, so that the false after close() shows that closing withdraws the permission.
    p.setAllowsKeyStatus(true);
    p.orderFrontRegardless();
    p.close();
    EXPECT_TRUE(p.isClosed());
    EXPECT_FALSE(p.isVisible());
    EXPECT_FALSE(p.allowsKeyStatus());
    p.orderFrontRegardless();
    p.makeKeyAndOrderFront();
    EXPECT_FALSE(p.isVisible());
}

TYPED_TEST(NotePanelContractTest, OwnsItsContentAndDeletesReplacedContent) {
    NotePanelPort& p = this->panel;
    // The QPointer turns null when its widget is deleted; as the test processes no events before
    // checking it, setContent must delete the old content at once rather than through
    // deleteLater().
    QPointer<QWidget> first = new QWidget;
    p.setContent(first);
    EXPECT_EQ(p.content(), first.data());
    auto* second = new QWidget;
    p.setContent(second);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(p.content(), second);
}

}  // namespace
}  // namespace brim
