#pragma once
// Updates for the rest of the application: starts the updater at launch unless updates are
// switched off, mirrors three of its values as observed properties (whether a check can run, the
// date of the last check, the automatic-check switch), hands a change of the switch back to the
// updater, and offers the check-now action. The application commands, the tray menu and the
// settings read it; nothing else talks to the updater.
//
// The application owns one instance and passes it to whatever needs it; there is no global one.
//
// Off switches: the test-host mode (isRunningTests()) and the value true under
// "BrimoletaNoUpdates" in the standard user defaults. With either, start() makes no updater, so
// canCheck stays false (the check items stay disabled) and checkNow() does nothing.

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

#include "platform/lifetime.h"
#include "platform/main_loop.h"
#include "platform/observation.h"
#include "platform/updater.h"
#include "platform/user_defaults.h"

namespace brim {

class DovuzodoUpdates {
public:
    static constexpr const char* noUpdatesKey = "BrimoletaNoUpdates";

    // Makes the updater when start() needs one; may return null, which leaves updates off.
    using UpdaterFactory = std::function<std::unique_ptr<UpdaterPort>()>;

    // `standardDefaults` (the standard store, also in the test-host mode) and `loop` are not owned
    // and must outlive this object. `activateApplication` brings the application to the front
    // before a check that the user asked for, so that the outcome shows in front.
    DovuzodoUpdates(MainLoop& loop, const UserDefaults& standardDefaults, UpdaterFactory makeUpdater,
                    std::function<void()> activateApplication);

    DovuzodoUpdates(const DovuzodoUpdates&) = delete;
    DovuzodoUpdates& operator=(const DovuzodoUpdates&) = delete;

    // Makes and starts the updater, once; see the off switches above. Call it when the
    // application has finished launching, after the application controller has started.
    void start();

    // Tracked reads. Until start() has made an updater: false, none, true.
    // Whether a check can run now.
    bool canCheck() const { return canCheck_.get(); }
    // When the updater last looked for a newer version (UTC).
    std::optional<QDateTime> lastCheck() const { return lastCheck_.get(); }
    // The automatic-check switch.
    bool automaticChecks() const { return automaticChecks_.get(); }

    // Stores the switch (observers hear of it only when it changes), then hands it to the updater
    // when the updater's own switch differs. Without an updater, the value lives here only.
    void setAutomaticChecks(bool on);

    // The updater made by start(), or null.
    UpdaterPort* controller() const { return controller_.get(); }

    // The check-now action: with an updater, activates the application and asks for a check.
    void checkNow();

private:
    void observeUpdater();

    MainLoop& loop_;
    const UserDefaults& defaults_;
    UpdaterFactory makeUpdater_;
    std::function<void()> activateApplication_;
    Observable<bool> canCheck_{false};
    Observable<std::optional<QDateTime>> lastCheck_;
    Observable<bool> automaticChecks_{true};
    std::unique_ptr<UpdaterPort> controller_;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
