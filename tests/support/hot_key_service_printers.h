#pragma once
// Lets GoogleTest print the shortcut service's actions and registration outcomes readably.

#include <ostream>

#include "app/hot_key_service.h"

namespace brim {

inline void PrintTo(HotKeyService::Action action, std::ostream* os) {
    *os << (action == HotKeyService::Action::toggleAll ? "toggleAll" : "newNote");
}

inline void PrintTo(const HotKeyService::RegistrationResult& result, std::ostream* os) {
    static constexpr const char* names[] = {"unavailable", "registered", "disabled", "reservedBySystem"};
    *os << names[int(result.kind())];
    if (result.kind() == HotKeyService::RegistrationResult::Kind::unavailable) *os << "(" << result.status() << ")";
}

}  // namespace brim
