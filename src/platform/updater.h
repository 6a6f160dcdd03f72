#pragma once
// The software updater: looks for newer versions of the application, on its own once a day while
// its automatic switch is on, and when the user asks. It only tells the user about a newer version
// and where to get it; it never downloads or runs anything.
//
// The application uses these operations only: start the updater, read whether a check can run
// now, read the date of the last check, read and set the automatic switch, hear the changes of
// those three values, and start a check on request. The real backend is FeedUpdater
// (platform/qt, a small feed fetched over HTTPS); tests use test::FakeUpdater.

#include <QDateTime>
#include <QObject>

#include <optional>

namespace brim {

class UpdaterPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~UpdaterPort() override = default;

    // Starts the updater: from now on it checks on its own while the automatic switch is on, and
    // checks can be asked for. Calls after the first do nothing.
    virtual void startUpdater() = 0;

    // Whether a check can start now: false before the updater is started, while a check runs,
    // and when the updater has nowhere to look.
    virtual bool canCheckForUpdates() const = 0;
    // When the updater last looked for a newer version, in UTC; none when it never did.
    virtual std::optional<QDateTime> lastUpdateCheckDate() const = 0;
    // The automatic-check switch; the updater keeps it across launches.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;

    // A check that the user asked for: its outcome, whatever it is, is shown to the user, and so
    // is the reason when no check can be made. While a check runs, no second one starts: the
    // running one's outcome is shown. Does nothing before the updater is started.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    // Each carries the new value and comes on the main thread after the value changed; an
    // invalid date stands for "no date".
    void canCheckForUpdatesChanged(bool canCheck);
    void lastUpdateCheckDateChanged(const QDateTime& date);
    void automaticallyChecksForUpdatesChanged(bool on);
};

}  // namespace brim
