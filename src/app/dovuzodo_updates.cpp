#include "app/dovuzodo_updates.h"

#include <utility>

#include "platform/environment.h"

namespace brim {

DovuzodoUpdates::DovuzodoUpdates(MainLoop& loop, const UserDefaults& standardDefaults, UpdaterFactory makeUpdater,
                                 std::function<void()> activateApplication)
    : loop_(loop),
      defaults_(standardDefaults),
      makeUpdater_(std::move(makeUpdater)),
      activateApplication_(std::move(activateApplication)) {}

void DovuzodoUpdates::start() {
    if (controller_ || isRunningTests()) return;
    if (defaults_.boolean(QString::fromLatin1(noUpdatesKey))) return;
    if (!makeUpdater_) return;
    controller_ = makeUpdater_();
    if (!controller_) return;
    controller_->startUpdater();

    canCheck_.set(controller_->canCheckForUpdates());
    lastCheck_.set(controller_->lastUpdateCheckDate());
    setAutomaticChecks(controller_->automaticallyChecksForUpdates());
    observeUpdater();
}

void DovuzodoUpdates::observeUpdater() {
    UpdaterPort* updater = controller_.get();
    // The updater's signals only hand the new value over; the properties change in a task of
    // their own on the main loop, which does nothing once this object is gone.
    QObject::connect(updater, &UpdaterPort::canCheckForUpdatesChanged, updater,
                     lifetime_.guard([this](bool value) {
                         loop_.post(lifetime_.guard([this, value] { canCheck_.set(value); }));
                     }));
    QObject::connect(updater, &UpdaterPort::lastUpdateCheckDateChanged, updater,
                     lifetime_.guard([this](const QDateTime& date) {
                         std::optional<QDateTime> value;
                         if (date.isValid()) value = date;
                         loop_.post(lifetime_.guard([this, value] { lastCheck_.set(value); }));
                     }));
    QObject::connect(updater, &UpdaterPort::automaticallyChecksForUpdatesChanged, updater,
                     lifetime_.guard([this](bool value) {
                         loop_.post(lifetime_.guard([this, value] {
                             // A value the updater no longer holds was overtaken by a later change,
                             // which has a task of its own. Applying it would hand it back to the
                             // updater and start the two switches chasing each other.
                             if (!controller_ || controller_->automaticallyChecksForUpdates() != value) return;
                             if (value != automaticChecks_.peek()) setAutomaticChecks(value);
                         }));
                     }));
}

void DovuzodoUpdates::setAutomaticChecks(bool on) {
    automaticChecks_.set(on);
    if (controller_ && controller_->automaticallyChecksForUpdates() != automaticChecks_.peek()) {
        controller_->setAutomaticallyChecksForUpdates(automaticChecks_.peek());
    }
}

void DovuzodoUpdates::checkNow() {
    if (!controller_) return;
    if (activateApplication_) activateApplication_();
    controller_->checkForUpdates();
}

}  // namespace brim
