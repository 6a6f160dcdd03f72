#pragma once
// While a window that draws many large images is on screen (the settings window's animations make
// and drop images of the window's size at every step), the memory the program frees stays with
// it instead of going back to the system at each free: the next images reuse pages already
// mapped, where fresh pages cost a page fault each, more than drawing into them. The memory kept
// goes back once the last such window has gone.
//
//     void showEvent(QShowEvent*) override { retention_ = HeapRetention::hold(); }
//     void hideEvent(QHideEvent*) override { retention_ = {}; }

#include <cstddef>

namespace brim {

class HeapRetention {
public:
    HeapRetention() = default;
    ~HeapRetention();
    HeapRetention(HeapRetention&& other) noexcept;
    HeapRetention& operator=(HeapRetention&& other) noexcept;
    HeapRetention(const HeapRetention&) = delete;
    HeapRetention& operator=(const HeapRetention&) = delete;

    // Keeps freed memory until the returned handle (and every other one) is gone.
    [[nodiscard]] static HeapRetention hold();
    explicit operator bool() const { return held_; }

    // Up to this much freed memory is kept at the end of the heap while held.
    static constexpr std::size_t keptBytes = std::size_t(256) << 20;

private:
    void reset();
    bool held_ = false;
};

}  // namespace brim
