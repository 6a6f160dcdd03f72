// Counts the top-level windows of a process that are mapped and at least 40x25 (notes, not tray
// icons); with a wanted count, waits until the count is that and prints how long it took. For
// bench/notes_cost.sh.
//   mapped_windows PID                 prints the count
//   mapped_windows PID COUNT [TIMEOUT_MS]   prints the milliseconds until COUNT (or "timeout")
// While it waits it follows the root window's structure events instead of asking the server about
// every window again and again: a poll of 2,000 windows is 6,000 requests, and the server's time
// for them grew with both the number of windows and the length of the wait, so that the watcher
// itself made mapping many windows look slower than linear. Each window costs one round trip, the
// first time it is mapped.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unordered_map>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

struct Window {
    bool mine = false;
    bool mapped = false;
    bool asked = false;  // whose it is is known
    int width = 0;
    int height = 0;
};

class Watcher {
public:
    Watcher(xcb_connection_t* c, xcb_window_t root, uint32_t pid)
        : c_(c), root_(root), pid_(pid), pidAtom_(atom(c, "_NET_WM_PID")) {}

    // Takes the state of every child of the root; with follow, first asks for the events that keep
    // it current, so that nothing happens unseen between the two.
    bool start(bool follow) {
        if (follow) {
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<size_t>(n));
        std::vector<xcb_get_geometry_cookie_t> geometries(static_cast<size_t>(n));
        std::vector<xcb_get_property_cookie_t> pids(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            attributes[size_t(i)] = xcb_get_window_attributes(c_, children[i]);
            geometries[size_t(i)] = xcb_get_geometry(c_, children[i]);
            pids[size_t(i)] = xcb_get_property(c_, 0, children[i], pidAtom_, XCB_ATOM_CARDINAL, 0, 1);
        }
        for (int i = 0; i < n; ++i) {
            auto* a = xcb_get_window_attributes_reply(c_, attributes[size_t(i)], nullptr);
            auto* g = xcb_get_geometry_reply(c_, geometries[size_t(i)], nullptr);
            auto* p = xcb_get_property_reply(c_, pids[size_t(i)], nullptr);
            if (a && g) {
                Window w;
                w.mine = ownedBy(p);
                w.asked = true;
                w.mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
                w.width = g->width;
                w.height = g->height;
                windows_[children[i]] = w;
            }
            std::free(a);
            std::free(g);
            std::free(p);
        }
        std::free(tree);
        return true;
    }

    // Applies the events already received, then asks whose the windows mapped for the first time
    // are, in one round trip; false when the connection is gone.
    bool drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            handle(event);
            std::free(event);
        }
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(unknown_.size());
        for (xcb_window_t id : unknown_)
            cookies.push_back(xcb_get_property(c_, 0, id, pidAtom_, XCB_ATOM_CARDINAL, 0, 1));
        for (size_t i = 0; i < unknown_.size(); ++i) {
            xcb_get_property_reply_t* p = xcb_get_property_reply(c_, cookies[i], nullptr);
            auto it = windows_.find(unknown_[i]);
            if (it != windows_.end()) {
                it->second.mine = ownedBy(p);
                it->second.asked = true;
            }
            std::free(p);
        }
        unknown_.clear();
        return !xcb_connection_has_error(c_);
    }

    int count() const {
        int n = 0;
        for (const auto& [id, w] : windows_)
            if (w.mine && w.mapped && w.width >= 40 && w.height >= 25) ++n;
        return n;
    }

private:
    bool ownedBy(xcb_get_property_reply_t* p) const {
        return p && xcb_get_property_value_length(p) == 4 &&
               *static_cast<const uint32_t*>(xcb_get_property_value(p)) == pid_;
    }

    void handle(xcb_generic_event_t* event) {
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (e->parent != root_) break;
            Window& w = windows_[e->window];
            w.width = e->width;
            w.height = e->height;
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (e->event != root_) break;
            auto it = windows_.find(e->window);
            if (it == windows_.end()) break;
            it->second.width = e->width;
            it->second.height = e->height;
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (e->event != root_) break;
            Window& w = windows_[e->window];
            // Whose it is is asked once it maps: its properties are set by then.
            if (!w.asked && !w.mapped) unknown_.push_back(e->window);
            w.mapped = true;
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
            if (e->event != root_) break;
            windows_[e->window].mapped = false;
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            if (e->event == root_) windows_.erase(e->window);
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (e->event == root_ && e->parent != root_) windows_.erase(e->window);
            break;
        }
        default:
            break;
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    uint32_t pid_;
    xcb_atom_t pidAtom_;
    std::unordered_map<xcb_window_t, Window> windows_;
    std::vector<xcb_window_t> unknown_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const uint32_t pid = uint32_t(std::atoi(argv[1]));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    Watcher watcher(c, root, pid);
    const bool follow = argc >= 3;
    if (!watcher.start(follow)) return 1;
    if (!follow) {
        std::printf("%d\n", watcher.count());
        return 0;
    }
    const int wanted = std::atoi(argv[2]);
    const long timeout = argc > 3 ? std::atol(argv[3]) : 120000;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (!watcher.drain()) return 1;
        const long elapsed = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start).count());
        if (watcher.count() == wanted) {
            std::printf("%ld\n", elapsed);
            return 0;
        }
        if (elapsed > timeout) {
            std::printf("timeout\n");
            return 1;
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, int(timeout - elapsed) + 1);
    }
}
