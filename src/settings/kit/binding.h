#pragma once
// A two-way binding: how a control reads its value and how it writes it back. The control reads
// through `get` inside its render, so a value that is observed (an Observable, a store's
// property) redraws the control when it changes elsewhere; it writes through `set` when the user
// changes it.

#include <functional>

#include "platform/observation.h"

namespace brim {

template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    explicit operator bool() const { return get && set; }

    // A binding to an observed value.
    static Binding to(Observable<T>& value) {
        return {[&value] { return value.get(); }, [&value](const T& v) { value.set(v); }};
    }
};

}  // namespace brim
