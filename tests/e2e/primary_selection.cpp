// The PRIMARY selection of the X display, for an end-to-end test.
//   primary_selection clear      leaves the selection without an owner, as when the program that
//                                last selected text has quit; fails if it still has one
//   primary_selection own TEXT   owns it with TEXT, as a program where TEXT is selected; prints
//                                "ready" once it does, and serves it until it is stopped
#include <QClipboard>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

int clear() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    // Anyone may take the selection from its owner, and give it to nobody.
    xcb_set_selection_owner(c, XCB_NONE, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr);
    const bool ownerless = owner && owner->owner == XCB_NONE;
    std::free(owner);
    xcb_disconnect(c);
    if (!ownerless) std::fprintf(stderr, "the primary selection still has an owner\n");
    return ownerless ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "clear") return clear();
    if (argc != 3 || std::string_view(argv[1]) != "own") {
        std::fprintf(stderr, "usage: primary_selection clear | own TEXT\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString::fromLocal8Bit(argv[2]), QClipboard::Selection);
    if (!clipboard->ownsSelection()) {
        std::fprintf(stderr, "could not take the primary selection\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
