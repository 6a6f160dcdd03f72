// A keyboard of the compositor's own input path for the Wayland end-to-end tests: the keys it
// types reach whatever window the compositor gives the keyboard to, as a person's would.
//   e2e_keyboard mutter    a remote-desktop session of org.gnome.Mutter.RemoteDesktop
//   e2e_keyboard kwin      KWin's fake input (its permission checks off: KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)
//   e2e_keyboard wlroots   a virtual keyboard (sway and the other wlroots compositors)
// The keyboard is made once, at the start, and prints "prêt" when it exists; then each line of
// standard input is one command, answered with "ok" once the compositor has the keys:
//   type TEXT     types TEXT (letters, digits, space and . , -), on a US layout
//   key NAME      presses a key: Return, Escape or a letter, with ctrl+ before it for Control
// It ends at the end of its input.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

// Linux input key codes.
constexpr uint32_t keyEscape = 1, keyReturn = 28, keyLeftCtrl = 29, keyLeftShift = 42, keySpace = 57;

// One key on a US keyboard: its Linux input code, and whether Shift must be held with it.
struct Stroke {
    uint32_t code;
    bool shift;
};

// Finds the key for one byte. For 'S', the lower case 's' is at index 1 of the second row, which
// gives code 30 + 1 = 31 with Shift.
std::optional<Stroke> strokeFor(char c) {
    // The letters stand in keyboard order because the Linux codes run on by one along each row.
    // The code is then the row's start plus the index.
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint32_t rowStart[] = {16, 30, 44};
    const bool upper = c >= 'A' && c <= 'Z';
    const char lower = upper ? char(c - 'A' + 'a') : c;
    // strchr also finds the terminating zero of a string, so a zero byte would match the first
    // row. The test of lower rules that out.
    for (int r = 0; r < 3; ++r)
        if (const char* at = std::strchr(rows[r], lower); at && lower) return Stroke{rowStart[r] + uint32_t(at - rows[r]), upper};
    // '1' is code 2 and '9' is code 10. '0' lies to the right of '9' on the keyboard, at 11, and
    // needs its own case.
    if (c >= '1' && c <= '9') return Stroke{uint32_t(2 + c - '1'), false};
    switch (c) {
    case '0': return Stroke{11, false};
    case ' ': return Stroke{keySpace, false};
    case '-': return Stroke{12, false};
    case '.': return Stroke{52, false};
    case ',': return Stroke{51, false};
    // Other characters are refused, among them the bytes of accented letters in UTF-8.
    default: return std::nullopt;
    }
}

// open() is not part of this interface: each kind has its own, and it must succeed before key() is
// called. key() returns nothing, so a failure shows only at the next settle().
class Keyboard {
public:
    virtual ~Keyboard() = default;
    // Presses (down) or releases a key.
    virtual void key(uint32_t code, bool down) = 0;
    // Waits until the compositor has everything sent so far.
    virtual bool settle() = 0;
};

class MutterKeyboard final : public Keyboard {
public:
    bool open() {
        const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
        // On this service the object path follows the name, and the interface has the same name as
        // the service.
        QDBusInterface desktop(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), service);
        const QDBusReply<QDBusObjectPath> path = desktop.call(QStringLiteral("CreateSession"));
        if (!path.isValid()) {
            std::fprintf(stderr, "e2e_keyboard: CreateSession: %s\n", qPrintable(path.error().message()));
            return false;
        }
        // The path of the session object is known only from the reply. Its interface is the
        // service name with ".Session" appended.
        session_ = std::make_unique<QDBusInterface>(service, path.value().path(), service + QStringLiteral(".Session"));
        // The session takes input only once it has been started.
        const QDBusMessage started = session_->call(QStringLiteral("Start"));
        if (started.type() == QDBusMessage::ErrorMessage) {
            std::fprintf(stderr, "e2e_keyboard: Start: %s\n", qPrintable(started.errorMessage()));
            return false;
        }
        return true;
    }
    void key(uint32_t code, bool down) override {
        // call() waits for the reply, so the compositor has handled the key when this returns.
        // That leaves settle() nothing to wait for.
        const QDBusMessage reply = session_->call(QStringLiteral("NotifyKeyboardKeycode"), code, down);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            std::fprintf(stderr, "e2e_keyboard: NotifyKeyboardKeycode: %s\n", qPrintable(reply.errorMessage()));
            // Never reset: after one refused key every later settle() fails too, and the program
            // ends.
            failed_ = true;
        }
    }
    bool settle() override { return !failed_; }

private:
    std::unique_ptr<QDBusInterface> session_;
    bool failed_ = false;
};

// What both Wayland keyboards share: the connection and the globals.
class WaylandKeyboard : public Keyboard {
public:
    ~WaylandKeyboard() override {
        // Null when connect() found no compositor.
        if (display_) wl_display_disconnect(display_);
    }
    // A roundtrip returns once the compositor has processed all earlier requests, and gives a
    // negative number if the connection has failed.
    bool settle() override { return display_ && wl_display_roundtrip(display_) >= 0; }

protected:
    // Called from open() and not from a constructor, because the listener ends in announced(),
    // which is pure virtual until the derived object exists.
    bool connect() {
        // With a null name the library takes the display from the environment.
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            std::fprintf(stderr, "e2e_keyboard: no Wayland compositor\n");
            return false;
        }
        wl_registry* registry = wl_display_get_registry(display_);
        // Static because libwayland keeps the pointer to the listener and does not copy it. The
        // lambdas capture nothing, as C callbacks require, and get the object through data.
        static const wl_registry_listener listener{
            [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t version) {
                static_cast<WaylandKeyboard*>(data)->announced(r, name, interface, version);
            },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(registry, &listener, this);
        // The compositor announces its globals during this roundtrip, so open() can check right
        // afterwards which ones were bound.
        return wl_display_roundtrip(display_) >= 0;
    }
    virtual void announced(wl_registry* r, uint32_t name, const char* interface, uint32_t version) = 0;

    wl_display* display_ = nullptr;
};

class KWinKeyboard final : public WaylandKeyboard {
public:
    bool open() {
        if (!connect()) return false;
        // Also null when the interface is offered in a version below 4, since announced() then
        // does not bind it.
        if (!input_) {
            std::fprintf(stderr, "e2e_keyboard: the compositor offers no fake input of version 4\n");
            return false;
        }
        // Must come before the first key: KWin ignores fake input from a client that has not
        // authenticated.
        org_kde_kwin_fake_input_authenticate(input_, "e2e_keyboard", "end-to-end test");
        return settle();
    }
    void key(uint32_t code, bool down) override { org_kde_kwin_fake_input_keyboard_key(input_, code, down ? 1 : 0); }

private:
    void announced(wl_registry* r, uint32_t name, const char* interface, uint32_t version) override {
        // Keyboard keys came into this protocol with version 4, so an older one is of no use here.
        if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
            input_ = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, 4));
    }
    org_kde_kwin_fake_input* input_ = nullptr;
};

class VirtualKeyboard final : public WaylandKeyboard {
public:
    ~VirtualKeyboard() override {
        // Runs before the base destructor closes the connection. Each pointer may be null if
        // open() stopped early.
        if (state_) xkb_state_unref(state_);
        if (keymap_) xkb_keymap_unref(keymap_);
        if (context_) xkb_context_unref(context_);
    }
    bool open() {
        if (!connect()) return false;
        if (!manager_ || !seat_) {
            std::fprintf(stderr, "e2e_keyboard: the compositor offers no virtual keyboard\n");
            return false;
        }
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
        // The compositor does not follow the modifiers of a virtual keyboard's keys: the client
        // tells it, from a keymap of its own.
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // The evdev rules number the keys as Linux codes plus 8, which key() relies on.
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        keymap_ = context_ ? xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (!keymap_) {
            std::fprintf(stderr, "e2e_keyboard: no US keymap\n");
            return false;
        }
        state_ = xkb_state_new(keymap_);
        char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
        // The count includes the terminating zero, because this keymap format is passed as a
        // zero-terminated string.
        const size_t size = std::strlen(text) + 1;
        // The protocol takes the keymap as a file descriptor, and a file in memory leaves nothing
        // on disk.
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        // A partial write counts as a failure, since a truncated keymap could not be parsed.
        const bool written = fd >= 0 && write(fd, text, size) == ssize_t(size);
        std::free(text);
        if (!written) {
            std::fprintf(stderr, "e2e_keyboard: cannot hand the keymap over\n");
            return false;
        }
        // The keymap has to be sent before the first key; the protocol treats a key without one as
        // an error.
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
        // libwayland duplicated the descriptor when the request was made, so this copy can be
        // closed at once.
        close(fd);
        return settle();
    }
    void key(uint32_t code, bool down) override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // The protocol wants milliseconds in 32 bits with no fixed starting point. The cast wraps
        // after about 49.7 days, so only differences mean anything.
        const auto ms = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
        zwp_virtual_keyboard_v1_key(keyboard_, ms, code, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // XKB codes are the Linux codes plus 8: Left Shift, 42, becomes 50.
        xkb_state_update_key(state_, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        // Sent after each key, so that the Shift pressed before a letter is in force when the
        // letter arrives. Without it a capital would come out small.
        zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                          xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                          xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }

private:
    void announced(wl_registry* r, uint32_t name, const char* interface, uint32_t) override {
        // Bound at version 1 whatever the compositor offers, so the announced version is not
        // needed.
        if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
            manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat_)
            seat_ = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
    }
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
};

void tap(Keyboard& keyboard, uint32_t code) {
    keyboard.key(code, true);
    keyboard.key(code, false);
}

// Runs one command; false when it cannot be typed.
bool run(Keyboard& keyboard, const std::string& line) {
    // rfind with position 0 tests only the start of the line, so it works as a prefix check.
    if (line.rfind("type ", 0) == 0) {
        // Goes byte by byte and stops at the first one without a key. The characters before it
        // have already been typed.
        for (const char c : line.substr(5)) {
            const std::optional<Stroke> stroke = strokeFor(c);
            if (!stroke) return false;
            // Shift is pressed and released around each capital separately, so no modifier stays
            // down between characters or after a refusal.
            if (stroke->shift) keyboard.key(keyLeftShift, true);
            tap(keyboard, stroke->code);
            if (stroke->shift) keyboard.key(keyLeftShift, false);
        }
        return true;
    }
    if (line.rfind("key ", 0) != 0) return false;
    std::string name = line.substr(4);
    // "ctrl+a" leaves "a", code 30. The events are then 29 down, 30 down, 30 up, 29 up.
    const bool control = name.rfind("ctrl+", 0) == 0;
    if (control) name = name.substr(5);
    uint32_t code = 0;
    if (name == "Return") {
        code = keyReturn;
    } else if (name == "Escape") {
        code = keyEscape;
    } else if (const std::optional<Stroke> stroke = name.size() == 1 ? strokeFor(name[0]) : std::nullopt;
               stroke && !stroke->shift) {
        // Takes any single character that needs no Shift, so digits work as well, while a capital
        // such as "key A" is refused.
        code = stroke->code;
    } else {
        return false;
    }
    // Pressed only after the name has been recognised, so a refused command never leaves Control
    // down.
    if (control) keyboard.key(keyLeftCtrl, true);
    tap(keyboard, code);
    if (control) keyboard.key(keyLeftCtrl, false);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A wrong number of arguments gives an empty kind, which matches no branch and ends in the
    // usage message with status 2.
    const std::string kind = argc == 2 ? argv[1] : "";
    std::unique_ptr<Keyboard> keyboard;
    bool opened = false;
    if (kind == "mutter") {
        // Held by its concrete type until open() has run, since Keyboard has no such method.
        auto k = std::make_unique<MutterKeyboard>();
        opened = k->open();
        keyboard = std::move(k);
    } else if (kind == "kwin") {
        auto k = std::make_unique<KWinKeyboard>();
        opened = k->open();
        keyboard = std::move(k);
    } else if (kind == "wlroots") {
        auto k = std::make_unique<VirtualKeyboard>();
        opened = k->open();
        keyboard = std::move(k);
    } else {
        std::fprintf(stderr, "usage: e2e_keyboard mutter|kwin|wlroots\n");
        return 2;
    }
    if (!opened) return 1;
    // A compositor may drop the very first key of a new keyboard while it sets the device up:
    // that is a Shift, alone.
    tap(*keyboard, keyLeftShift);
    // "prêt" must not appear before the compositor has processed that first Shift.
    if (!keyboard->settle()) return 1;
    // endl flushes as well. On a pipe the word would otherwise stay in the buffer while the test
    // waits for it.
    std::cout << "prêt" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        // One command that cannot be typed ends the program with status 1 and no "ok", so the test
        // does not go on with half a text.
        if (!run(*keyboard, line)) {
            std::fprintf(stderr, "e2e_keyboard: cannot type \"%s\"\n", line.c_str());
            return 1;
        }
        // The answer follows only when the compositor has the keys, so the test may look for their
        // effect once it reads "ok".
        if (!keyboard->settle()) return 1;
        std::cout << "ok" << std::endl;
    }
    return 0;
}
