#pragma once
// What can stand for the startup-notification or activation token of a launch
// (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN): 1 to 255 printable ASCII characters, without spaces,
// quotes or backslashes, as the desktops make them. Anything else is never passed on. Plain C++,
// so that the launcher program, which links nothing of the application, checks it the same way.

#include <cstdlib>
#include <string_view>

namespace brim {

inline bool isLaunchTokenText(std::string_view token) {
    if (token.empty() || token.size() > 255) return false;
    for (const char c : token) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '"' || c == '\\') return false;
    }
    return true;
}

// The token this process was launched with: DESKTOP_STARTUP_ID, else XDG_ACTIVATION_TOKEN, as the
// environment has it (empty without either; check it with isLaunchTokenText before use).
inline std::string_view launchTokenFromEnvironment() {
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

}  // namespace brim
