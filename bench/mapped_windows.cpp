// Counts the top-level windows of a process that are mapped and at least 40x25 (notes, not tray
// icons), in one round trip per kind of request; with a wanted count, waits until the count is
// that and prints how long it took. For bench/notes_cost.sh.
//   mapped_windows PID                 prints the count
//   mapped_windows PID COUNT [TIMEOUT_MS]   prints the milliseconds until COUNT (or "timeout")
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

int countMapped(xcb_connection_t* c, xcb_window_t root, xcb_atom_t pidAtom, uint32_t pid) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return -1;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<size_t>(n));
    std::vector<xcb_get_geometry_cookie_t> geometries(static_cast<size_t>(n));
    std::vector<xcb_get_property_cookie_t> pids(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        attributes[size_t(i)] = xcb_get_window_attributes(c, children[i]);
        geometries[size_t(i)] = xcb_get_geometry(c, children[i]);
        pids[size_t(i)] = xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    }
    int count = 0;
    for (int i = 0; i < n; ++i) {
        auto* a = xcb_get_window_attributes_reply(c, attributes[size_t(i)], nullptr);
        auto* g = xcb_get_geometry_reply(c, geometries[size_t(i)], nullptr);
        auto* p = xcb_get_property_reply(c, pids[size_t(i)], nullptr);
        const bool mine = p && xcb_get_property_value_length(p) == 4 &&
                          *static_cast<const uint32_t*>(xcb_get_property_value(p)) == pid;
        if (mine && a && a->map_state == XCB_MAP_STATE_VIEWABLE && g && g->width >= 40 && g->height >= 25) ++count;
        std::free(a);
        std::free(g);
        std::free(p);
    }
    std::free(tree);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const uint32_t pid = uint32_t(std::atoi(argv[1]));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    if (argc < 3) {
        std::printf("%d\n", countMapped(c, root, pidAtom, pid));
        return 0;
    }
    const int wanted = std::atoi(argv[2]);
    const long timeout = argc > 3 ? std::atol(argv[3]) : 120000;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const long elapsed = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start).count());
        if (countMapped(c, root, pidAtom, pid) == wanted) {
            std::printf("%ld\n", elapsed);
            return 0;
        }
        if (elapsed > timeout) {
            std::printf("timeout\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(elapsed < 2000 ? 2 : 10));
    }
}
