// Drawing stops once the application is to quit: a window exposed or asked to repaint afterwards
// is not painted, and the X server's expose events never reach Qt; before that, nothing changes.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include "desktop_helpers.h"
#include "platform/x11/x11_drawing_stop.h"

namespace brim {
namespace {

using test::eventually;

class CountingWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(DrawingStopOnX11, NothingIsDrawnOnceQuitting) {
    std::atomic<bool> quitting{false};
    X11DrawingStop stop(quitting);
    CountingWidget window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    ASSERT_TRUE(eventually([&] { return window.paints > 0; }));

    window.update();
    ASSERT_TRUE(eventually([&] { return window.paints > 1; }));

    quitting = true;
    const int before = window.paints;
    window.update();
    window.hide();
    window.show();  // exposed anew by the X server
    EXPECT_FALSE(QTest::qWaitFor([&] { return window.paints > before; }, 1000));

    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    xcb_key_press_event_t key{};
    key.response_type = XCB_KEY_PRESS;
    EXPECT_TRUE(stop.nativeEventFilter("xcb_generic_event_t", &expose, nullptr));
    EXPECT_FALSE(stop.nativeEventFilter("xcb_generic_event_t", &key, nullptr));
    quitting = false;
    EXPECT_FALSE(stop.nativeEventFilter("xcb_generic_event_t", &expose, nullptr));
}

}  // namespace
}  // namespace brim
