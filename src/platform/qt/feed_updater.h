#pragma once
// The updater on the publisher's update feed (platform/qt/update_feed.h): it fetches the feed
// with QtNetwork, compares the version it names with the running one, and tells the user.
//
// Where it looks: the user default "BrimoletaUpdateFeedURL" (data: the address in UTF-8; in the
// INI file, `BrimoletaUpdateFeedURL=@ByteArray(https://...)`), else defaultFeedUrl. Only https
// addresses are fetched, plus plain http on this machine (localhost, loopback addresses) for
// local test servers; any other address, or a value that is not data, leaves the updater unable
// to check. A redirect is followed only to an https address, five times at most.
//
// When: after startUpdater(), while the automatic switch is on, a check runs when the last one is
// a day old or more (or dated in the future, after a clock change). The updater looks at this
// firstCheckDelay after starting and then every hour, so a missed day (sleep, no session) is
// made up soon. The date of the last check is when the last attempt ended, whatever its outcome,
// so a failing feed is tried again the next day, not every hour; a refused address is no attempt.
//
// What it keeps in the user defaults: "BrimoletaLastUpdateCheck" (data: ISO-8601 UTC date and
// time, whole seconds) and "BrimoletaAutomaticUpdateChecks" (Boolean, on when missing).
//
// What the user sees: a check that the user asked for always ends with a dialog (newer version,
// up to date, or why it failed). An automatic check shows only a newer version; its failures are
// logged under "updates". Nothing is downloaded from the download page or run: the dialog only
// offers to open the page in the browser.

#include <QDateTime>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/lifetime.h"
#include "platform/log.h"
#include "platform/main_loop.h"
#include "platform/qt/update_feed.h"
#include "platform/updater.h"
#include "platform/user_defaults.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace brim {

class FeedUpdater final : public UpdaterPort {
    Q_OBJECT
public:
    static constexpr const char* feedUrlKey = "BrimoletaUpdateFeedURL";
    static constexpr const char* lastCheckKey = "BrimoletaLastUpdateCheck";
    static constexpr const char* automaticChecksKey = "BrimoletaAutomaticUpdateChecks";
    static constexpr const char* defaultFeedUrl = "https://ovandel.com/brimoleta/update.json";

    static constexpr std::chrono::seconds checkInterval{24 * 60 * 60};
    static constexpr MainLoop::Duration firstCheckDelay = std::chrono::seconds(60);
    static constexpr MainLoop::Duration schedulePollInterval = std::chrono::hours(1);
    static constexpr MainLoop::Duration requestTimeout = std::chrono::seconds(30);
    // A feed is a few hundred bytes; an answer larger than this is not one.
    static constexpr qint64 maximumFeedSize = 64 * 1024;

    struct Options {
        // The version the feed is compared with.
        QString runningVersion = QStringLiteral(BRIMOLETA_VERSION);
        // Shows the outcome of a check to the user; showUpdateResultDialog when empty.
        std::function<void(const UpdateCheckResult&)> present;
        // The wall clock for the last-check date; the current UTC time when empty.
        std::function<QDateTime()> clock;
        // The network access to use (not owned); one of the updater's own when null.
        QNetworkAccessManager* network = nullptr;
        LogSink* log = nullptr;
    };

    // Reads the last-check date and the automatic switch from `defaults`. `defaults` and `loop`
    // are not owned and must outlive the updater.
    FeedUpdater(UserDefaults& defaults, MainLoop& loop, Options options);
    FeedUpdater(UserDefaults& defaults, MainLoop& loop) : FeedUpdater(defaults, loop, Options{}) {}
    // Abandons a running check silently.
    ~FeedUpdater() override;

    void startUpdater() override;
    bool canCheckForUpdates() const override { return canCheck_; }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck_; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks_; }
    void setAutomaticallyChecksForUpdates(bool on) override;
    void checkForUpdates() override;

    // The address the next check will fetch; none when the stored one is refused.
    std::optional<QUrl> feedUrl() const;
    bool isChecking() const { return request_ != nullptr; }

private:
    struct Request;

    void scheduledCheck();
    bool isCheckDue() const;
    void beginCheck(bool userInitiated);
    void abortRequest(UpdateCheckError reason);
    void requestFinished();
    void finishCheck(const UpdateCheckResult& result, bool userInitiated);
    void setLastCheck(const QDateTime& date);
    void refreshCanCheck();
    QDateTime now() const;

    UserDefaults& defaults_;
    MainLoop& loop_;
    Options options_;
    Logger log_;
    QNetworkAccessManager* network_;
    bool started_ = false;
    bool canCheck_ = false;
    bool automaticChecks_;
    std::optional<QDateTime> lastCheck_;
    std::unique_ptr<Request> request_;
    TimerHandle firstCheck_;
    TimerHandle poll_;
    LifetimeToken lifetime_;  // last
};

}  // namespace brim
