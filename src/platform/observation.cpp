#include "platform/observation.h"

#include <algorithm>

namespace brim::detail {

// What a registrar shares with the scopes that read it. `alive` turns false when the value is
// destroyed; a scope that read it during its pass then does not arm on it.
struct ObservedCore {
    bool alive = true;
    std::uint64_t version = 0;  // counts real changes
    std::vector<std::shared_ptr<ObservationTracker>> trackers;
};

// One armed scope. The observed values own it; it knows them only weakly.
class ObservationTracker {
public:
    explicit ObservationTracker(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

    void addSource(const std::shared_ptr<ObservedCore>& core) { sources_.push_back(core); }

    // Unregisters from every value, then calls onChange. Runs at most once. The caller holds a
    // reference to this tracker for the duration.
    void fire() {
        if (fired_) return;
        fired_ = true;
        const auto sources = std::move(sources_);
        for (const auto& weak : sources) {
            if (const auto core = weak.lock()) {
                std::erase_if(core->trackers, [this](const auto& t) { return t.get() == this; });
            }
        }
        const auto onChange = std::move(onChange_);
        onChange_ = nullptr;
        if (onChange) onChange();
    }

private:
    std::function<void()> onChange_;
    std::vector<std::weak_ptr<ObservedCore>> sources_;
    bool fired_ = false;
};

namespace {
thread_local AccessList* currentScope = nullptr;
}  // namespace

void AccessList::record(const std::shared_ptr<ObservedCore>& core) {
    if (seen_.insert(core.get()).second) entries_.push_back(Entry{core, core->version});
}

void AccessList::arm(std::function<void()> onChange) {
    const auto entries = std::move(entries_);
    entries_.clear();
    seen_.clear();
    const bool changedDuringPass = std::any_of(entries.begin(), entries.end(), [](const Entry& e) {
        return e.core->alive && e.core->version != e.version;
    });
    if (changedDuringPass) {
        if (onChange) onChange();
        return;
    }
    if (!onChange) return;
    std::shared_ptr<ObservationTracker> tracker;
    for (const auto& e : entries) {
        if (!e.core->alive) continue;
        if (!tracker) tracker = std::make_shared<ObservationTracker>(std::move(onChange));
        e.core->trackers.push_back(tracker);
        tracker->addSource(e.core);
    }
}

ScopeGuard::ScopeGuard(AccessList* list) : previous_(currentScope) { currentScope = list; }

ScopeGuard::~ScopeGuard() { currentScope = previous_; }

}  // namespace brim::detail

namespace brim {

ObservationRegistrar::~ObservationRegistrar() {
    if (!core_) return;
    core_->alive = false;
    // Released outside the vector: destroying a callback may destroy other observed values.
    const auto released = std::move(core_->trackers);
    core_->trackers.clear();
}

void ObservationRegistrar::access() const {
    if (!detail::currentScope) return;
    if (!core_) core_ = std::make_shared<detail::ObservedCore>();
    detail::currentScope->record(core_);
}

void ObservationRegistrar::didChange() {
    if (!core_) return;
    const auto core = core_;  // an observer may destroy this registrar
    ++core->version;
    if (core->trackers.empty()) return;
    const auto trackers = std::move(core->trackers);
    core->trackers.clear();
    for (const auto& tracker : trackers) tracker->fire();
}

}  // namespace brim
