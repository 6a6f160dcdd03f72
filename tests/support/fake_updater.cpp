/*
 * Keeps a script of what the application asked for, while the change functions play the updater.
 * Each of those sets its field before emitting, so a slot that calls the getter already sees the
 * new value.
 */
#include "support/fake_updater.h"

namespace brim::test {

void FakeUpdater::startUpdater() {
    calls << QStringLiteral("start");
    started = true;
}

void FakeUpdater::setAutomaticallyChecksForUpdates(bool on) {
    calls << (on ? QStringLiteral("setAutomatic true") : QStringLiteral("setAutomatic false"));
    // The request is recorded above this check, so asking for the present value still shows in
    // `calls` but emits nothing.
    if (automaticChecks == on) return;
    automaticChecks = on;
    Q_EMIT automaticallyChecksForUpdatesChanged(on);
}

void FakeUpdater::checkForUpdates() { calls << QStringLiteral("check"); }

void FakeUpdater::changeCanCheck(bool value) {
    canCheck = value;
    Q_EMIT canCheckForUpdatesChanged(value);
}

void FakeUpdater::changeLastCheck(std::optional<QDateTime> value) {
    lastCheck = value;
    // The absence of a date goes out as a null QDateTime.
    Q_EMIT lastUpdateCheckDateChanged(value.value_or(QDateTime()));
}

void FakeUpdater::changeAutomaticChecks(bool value) {
    automaticChecks = value;
    Q_EMIT automaticallyChecksForUpdatesChanged(value);
}

}  // namespace brim::test
