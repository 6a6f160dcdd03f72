// The token of a later launch on the test desktop: the window that the launch's request activates
// carries it, and the desktop hears that the launch is complete, through the startup-notification
// messages any client can listen to on the root window.
#include <gtest/gtest.h>

#include <QWidget>

#include <xcb/xcb.h>

#include "panel_desktop.h"
#include "platform/x11/launch_token.h"

namespace brim {
namespace {

using test::eventually;
using test::XServer;

// A client that listens to the startup-notification messages sent to the root window, as a
// desktop's launch feedback does, and puts their pieces together.
class LaunchFeedback {
public:
    LaunchFeedback() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &events);
        const QList<xcb_atom_t> atoms = internAtoms(c_, {"_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO"});
        begin_ = atoms[0];
        more_ = atoms[1];
        xcb_flush(c_);
    }
    ~LaunchFeedback() { xcb_disconnect(c_); }
    LaunchFeedback(const LaunchFeedback&) = delete;
    LaunchFeedback& operator=(const LaunchFeedback&) = delete;

    // The messages complete so far.
    QList<QByteArray> messages() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                if (m->type == begin_) partial_.clear();
                if (m->type == begin_ || m->type == more_) {
                    const QByteArray piece(reinterpret_cast<const char*>(m->data.data8), 20);
                    const qsizetype end = piece.indexOf('\0');
                    partial_ += piece.left(end < 0 ? 20 : end);
                    if (end >= 0) complete_.append(std::exchange(partial_, QByteArray()));
                }
            }
            std::free(e);
        }
        return complete_;
    }

private:
    xcb_connection_t* c_;
    xcb_atom_t begin_ = XCB_ATOM_NONE;
    xcb_atom_t more_ = XCB_ATOM_NONE;
    QByteArray partial_;
    QList<QByteArray> complete_;
};

QByteArray startupID(const XServer& x, xcb_window_t window) {
    const xcb_atom_t property = x.atom("_NET_STARTUP_ID");
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x.connection(), xcb_get_property(x.connection(), 0, window, property, x.atom("UTF8_STRING"), 0, 256), nullptr));
    if (!reply || reply->format != 8) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

TEST(LaunchTokenX11Test, TheActivatedWindowCarriesTheTokenOnceAndTheLaunchIsOver) {
    XServer x;
    ASSERT_TRUE(x.connected());
    LaunchFeedback feedback;
    QWidget first;
    QWidget second;
    const auto firstWindow = xcb_window_t(first.winId());
    const auto secondWindow = xcb_window_t(second.winId());
    // Longer than one piece of a message.
    const QByteArray token = "gnome-shell/Brimoleta/4711-2-machine_TIME123456";

    rememberLaunchToken(QString::fromLatin1(token));
    attachLaunchToken(firstWindow);
    attachLaunchToken(secondWindow);
    x.sync();
    EXPECT_EQ(startupID(x, firstWindow), token);
    EXPECT_EQ(startupID(x, secondWindow), QByteArray());
    EXPECT_TRUE(eventually([&] { return feedback.messages() == QList<QByteArray>{"remove: ID=" + token}; }));

    // A request that activates no window still ends its launch, once.
    rememberLaunchToken(QStringLiteral("kwin-7"));
    finishLaunch();
    finishLaunch();
    EXPECT_TRUE(
        eventually([&] { return feedback.messages() == QList<QByteArray>{"remove: ID=" + token, "remove: ID=kwin-7"}; }));

    // What cannot be a token is never sent.
    rememberLaunchToken(QStringLiteral("x\" NAME=\"y"));
    finishLaunch();
    x.sync();
    EXPECT_EQ(feedback.messages().size(), 2);
}

}  // namespace
}  // namespace brim
