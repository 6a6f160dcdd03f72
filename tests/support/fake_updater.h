#pragma once
// An updater without a network. The test plays the updater's side: it changes the three values
// the way the updater would, each announced by its signal, and reads what the application asked
// for in `calls`.

#include <QStringList>

#include "platform/updater.h"

namespace brim::test {

class FakeUpdater final : public UpdaterPort {
    Q_OBJECT
public:
    // "start", "setAutomatic true|false", "check"; reads are not recorded.
    QStringList calls;
    bool started = false;

    bool canCheck = false;
    std::optional<QDateTime> lastCheck;
    bool automaticChecks = true;

    void startUpdater() override;
    bool canCheckForUpdates() const override { return canCheck; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    // Announces the new value only when it changed, as the real updater does.
    void setAutomaticallyChecksForUpdates(bool on) override;
    void checkForUpdates() override;

    // Changes made by the updater itself; each is announced, also when the value stays the same.
    void changeCanCheck(bool value);
    void changeLastCheck(std::optional<QDateTime> value);
    void changeAutomaticChecks(bool value);
};

}  // namespace brim::test
