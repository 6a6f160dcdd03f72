// The feed updater against an HTTP server of the test's own on 127.0.0.1. Network transfers are
// real, so the tests let Qt's event loop run until a transfer is over; the updater's own timers
// (schedule, time-out) run on the manual loop and move only when a test advances it.
#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

#include "platform/qt/feed_updater.h"
#include "support/fake_user_defaults.h"
#include "support/manual_main_loop.h"
#include "support/qstring_printer.h"
#include "support/recording_log.h"

namespace brim {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Code = UpdateCheckError::Code;
using Kind = UpdateCheckResult::Kind;

// The starting value of the fixture's clock. It is in UTC, so the updater stores it as
// 2024-05-06T09:30:00Z, the text that several tests compare with or store beforehand.
const QDateTime monday = QDateTime(QDate(2024, 5, 6), QTime(9, 30), Qt::UTC);

// Lets Qt's event loop run until `done` holds; gives up after a while so that a broken transfer
// fails the test instead of hanging it.
bool processEventsUntil(const std::function<bool()>& done) {
    // Ten seconds of real time, unrelated to the manual loop's clock. The condition is evaluated
    // once more on return, so a transfer that ends just at the limit still counts.
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Answers every request with the response set for its path, or `fallback`.
class LocalHttpServer {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool silent = false;  // reads the request and never answers
    };

    LocalHttpServer() {
        // No port is given, so the system picks a free one and test runs do not compete for a
        // fixed number. url() asks the server for it, which is why addresses can only be built
        // after listening has begun.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // Takes each waiting connection, as more than one may be queued when the signal
            // arrives. A socket deletes itself once its connection has closed.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    bool isListening() const { return server_.isListening(); }

    QMap<QByteArray, Response> responses;  // by path
    // A path without an entry in `responses` is answered with 404, so a test that forgets to serve
    // its feed gets a failed check instead of a hanging one.
    Response fallback{404, "{}", {}, false};
    // The request line and headers of each request, in order.
    QList<QByteArray> requests;

private:
    void read(QTcpSocket* socket) {
        // A request may arrive in several pieces, so the bytes are collected per socket until the
        // blank line that ends the headers. Until then read() returns and waits for the next
        // readyRead.
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        // The head is copied out before the entry is removed, because `buffer` refers into the map
        // and is no longer valid after remove().
        const QByteArray head = buffer.left(end);
        buffers_.remove(socket);
        requests << head;
        // The second word of the request line: "GET /update.json HTTP/1.1" gives "/update.json".
        // If there is no second word, value(1) is empty and the lookup uses the fallback.
        const QByteArray path = head.split(' ').value(1);
        const Response response = responses.value(path, fallback);
        // The request has already been recorded, so a test can wait for it in `requests`. The
        // connection stays open without an answer, which leaves the updater waiting until its
        // time-out.
        if (response.silent) return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        out += "Content-Type: application/json\r\nConnection: close\r\n";
        // The length is taken from the body itself, so the client can tell a complete answer from
        // one cut short.
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
        out += "\r\n" + response.body;
        socket->write(out);
        // Closes only after the bytes just written have been sent, so the answer is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QTcpSocket*, QByteArray> buffers_;
};

// Network access that remembers every address it was asked for.
class CountingNetworkAccessManager final : public QNetworkAccessManager {
public:
    // Requests must go straight to the local server, not through a proxy set up on the machine
    // that runs the tests.
    CountingNetworkAccessManager() { setProxy(QNetworkProxy::NoProxy); }
    QList<QUrl> requested;

protected:
    // QNetworkAccessManager creates its requests through this function, so an address is noted
    // even when no server ever receives it. The note is made at once, without the event loop
    // having to run, and tests can check `requested` right after advancing the manual loop.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
        requested << request.url();
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// The version is inserted as it is, without JSON escaping, so it must not contain quotes or
// backslashes. The page and the notes are the same for each version.
QByteArray feed(const char* version) {
    return QByteArray(R"({"version": ")") + version +
           R"(", "url": "https://ovandel.com/brimoleta/", "notes": "Plus de couleurs"})";
}

class FeedUpdaterTest : public ::testing::Test {
protected:
    FeedUpdaterTest() {
        EXPECT_TRUE(server.isListening());
        defaults.setData(QString::fromLatin1(FeedUpdater::feedUrlKey), feedUrl().toEncoded());
        // Forgets the write made just above, so that `writes` holds only what happens after the
        // fixture is set up.
        defaults.writes.clear();
    }

    QUrl feedUrl() const { return server.url(QStringLiteral("/update.json")); }
    void serve(LocalHttpServer::Response response) { server.responses.insert("/update.json", std::move(response)); }

    std::unique_ptr<FeedUpdater> makeUpdater() {
        FeedUpdater::Options options;
        options.runningVersion = QStringLiteral("0.1.0");
        // Results are collected instead of being shown to a user. The function points to the
        // fixture, as the clock function and the signal handlers below do, so the updater must not
        // outlive it.
        options.present = [this](const UpdateCheckResult& result) { shown << result; };
        // The updater asks for the date at each use, so a test moves the calendar by assigning to
        // `clock`. That is separate from advancing the loop, which moves timers only; tests of the
        // daily schedule have to do both.
        options.clock = [this] { return clock; };
        options.network = &network;
        options.log = &log;
        auto made = std::make_unique<FeedUpdater>(defaults, loop, options);
        // The handlers are connected before the updater is started, so the signals sent by
        // startUpdater() are recorded too. With the updater as context object, the connections end
        // when it is destroyed.
        QObject::connect(made.get(), &UpdaterPort::canCheckForUpdatesChanged, made.get(),
                         [this](bool value) { canCheckSignals << value; });
        QObject::connect(made.get(), &UpdaterPort::lastUpdateCheckDateChanged, made.get(),
                         [this](const QDateTime& date) { lastCheckSignals << date; });
        QObject::connect(made.get(), &UpdaterPort::automaticallyChecksForUpdatesChanged, made.get(),
                         [this](bool value) { automaticSignals << value; });
        return made;
    }

    // A started updater with automatic checks off, so that only the test's checks run.
    void startQuietUpdater() {
        // The switch is stored before the updater is made, because it is read from the defaults.
        // Writing it directly also keeps automaticSignals empty.
        defaults.setBool(QString::fromLatin1(FeedUpdater::automaticChecksKey), false);
        updater = makeUpdater();
        updater->startUpdater();
    }

    // Runs the loop up to the updater's next scheduled look, and no further.
    void advanceToNextLook() {
        const auto timers = loop.timers();
        ASSERT_FALSE(timers.isEmpty());
        // Uses the first timer listed, so this is meant for times when no check is running: a
        // running check has its time-out on the same loop. An empty list fails the assertion above
        // and leaves the clock where it is.
        loop.advance(timers.first().dueIn);
    }

    // ASSERT_TRUE returns from this helper only. After a failure the calling test goes on, so it
    // must not count on the check being over.
    void waitForCheckToEnd() { ASSERT_TRUE(processEventsUntil([this] { return !updater->isChecking(); })); }

    // A check that the user asks for, to its end; returns what was shown.
    UpdateCheckResult userCheck() {
        // Earlier results are cleared so that exactly one must come from this check. If none
        // comes, value(0) returns a default result and the test fails without reading past the end
        // of the list.
        shown.clear();
        updater->checkForUpdates();
        waitForCheckToEnd();
        EXPECT_EQ(shown.size(), 1);
        return shown.value(0);
    }

    LocalHttpServer server;
    CountingNetworkAccessManager network;
    test::ManualMainLoop loop;
    test::FakeUserDefaults defaults;
    test::RecordingLogSink log;
    QDateTime clock = monday;
    QList<UpdateCheckResult> shown;
    QList<bool> canCheckSignals;
    QList<QDateTime> lastCheckSignals;
    QList<bool> automaticSignals;
    // Declared last and so destroyed first, while the defaults, loop, network, log and server that
    // it works with still exist. Keep it at the end when adding members.
    std::unique_ptr<FeedUpdater> updater;
};

TEST_F(FeedUpdaterTest, ANewerVersionIsOfferedWithItsDownloadPage) {
    serve({200, feed("0.2.0"), {}, false});
    startQuietUpdater();
    EXPECT_TRUE(updater->canCheckForUpdates());

    const UpdateCheckResult result = userCheck();

    EXPECT_EQ(result.kind, Kind::updateAvailable);
    EXPECT_EQ(result.latestVersion, QStringLiteral("0.2.0"));
    EXPECT_EQ(result.runningVersion, QStringLiteral("0.1.0"));
    EXPECT_EQ(result.pageUrl, QUrl(QStringLiteral("https://ovandel.com/brimoleta/")));
    EXPECT_EQ(result.notes, QStringLiteral("Plus de couleurs"));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_THAT(server.requests[0].toStdString(), HasSubstr("GET /update.json HTTP/1.1"));
    EXPECT_THAT(server.requests[0].toStdString(), HasSubstr("Brimoleta/0.1.0"));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(FeedUpdaterTest, TheSameOrAnOlderVersionIsUpToDate) {
    startQuietUpdater();
    // "0.1" counts as equal to the running 0.1.0, so a missing last part is no difference. The
    // result still carries the version exactly as the feed wrote it, and no page to open.
    for (const char* version : {"0.1.0", "0.1", "0.0.9"}) {
        SCOPED_TRACE(version);
        serve({200, feed(version), {}, false});
        const UpdateCheckResult result = userCheck();
        EXPECT_EQ(result.kind, Kind::upToDate);
        EXPECT_EQ(result.latestVersion, QString::fromLatin1(version));
        EXPECT_TRUE(result.pageUrl.isEmpty());
    }
}

TEST_F(FeedUpdaterTest, ACheckCannotStartAgainWhileItRunsAndStampsItsDate) {
    serve({200, feed("0.1.0"), {}, false});
    startQuietUpdater();
    // Starting the updater is what turns the ability to check from false to true, and it is
    // signalled once.
    EXPECT_THAT(canCheckSignals, ElementsAre(true));

    updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheckForUpdates());
    // Ignored while the first check runs: there is one request and one result in the end, not a
    // second check queued behind it.
    updater->checkForUpdates();
    waitForCheckToEnd();

    EXPECT_EQ(network.requested.size(), 1);
    EXPECT_EQ(shown.size(), 1);
    // True from the start, false when the check began, true again when it ended.
    EXPECT_THAT(canCheckSignals, ElementsAre(true, false, true));
    EXPECT_EQ(updater->lastUpdateCheckDate(), monday);
    EXPECT_THAT(lastCheckSignals, ElementsAre(monday));
    // The date is stored as UTC text in ISO format, which is also the form the updater reads back
    // at the next launch.
    EXPECT_EQ(defaults.data(QString::fromLatin1(FeedUpdater::lastCheckKey)), QByteArray("2024-05-06T09:30:00Z"));
}

TEST_F(FeedUpdaterTest, BadAnswersEndInAClearFailure) {
    struct Case {
        const char* name;
        LocalHttpServer::Response response;
        UpdateCheckError error;
    };
    // Each answer is wrong in one respect, so the expected code names the check that caught it.
    // The 500 answer carries a good feed, which shows that the status decides before the content.
    // The oversized one puts blanks, which JSON allows, in front of a good feed, so only its size
    // can be the reason for the failure.
    const Case cases[] = {
        {"broken JSON", {200, R"({"version": "0.2.0", )", {}, false}, {Code::notJson, {}}},
        {"an HTML page", {200, "<html>Bienvenue</html>", {}, false}, {Code::notJson, {}}},
        {"no version", {200, R"({"url": "https://ovandel.com/"})", {}, false},
         {Code::missingField, QStringLiteral("version")}},
        {"no page", {200, R"({"version": "0.2.0"})", {}, false}, {Code::missingField, QStringLiteral("url")}},
        {"garbage version", {200, R"({"version": "zéro", "url": "https://ovandel.com/"})", {}, false},
         {Code::badVersion, QStringLiteral("zéro")}},
        {"plain http page", {200, R"({"version": "0.2.0", "url": "http://ovandel.com/"})", {}, false},
         {Code::badPageUrl, QStringLiteral("http://ovandel.com/")}},
        {"server error with a feed", {500, feed("0.2.0"), {}, false}, {Code::httpStatus, QStringLiteral("500")}},
        {"not found", {404, "{}", {}, false}, {Code::httpStatus, QStringLiteral("404")}},
        {"too large", {200, QByteArray(FeedUpdater::maximumFeedSize + 1, ' ') + feed("0.2.0"), {}, false},
         {Code::tooLarge, {}}},
    };
    startQuietUpdater();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.response);
        // A new time for each case, so that the date compared below can only come from this check.
        // It shows that a failed check is stamped like a successful one.
        clock = clock.addSecs(60);
        const UpdateCheckResult result = userCheck();
        EXPECT_EQ(result.kind, Kind::failed);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(updater->canCheckForUpdates());
        EXPECT_EQ(updater->lastUpdateCheckDate(), clock);
    }
    // Failures of checks the user asked for are shown and not logged as well.
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(FeedUpdaterTest, ARedirectToAPlainHttpAddressIsNotFollowed) {
    // The target is on this same server, whose plain http address is accepted as a feed address.
    // As a redirect target it is still refused.
    const QUrl target = server.url(QStringLiteral("/elsewhere.json"));
    serve({302, {}, {{"Location", target.toEncoded()}}, false});
    // The target would offer a newer version, so following the redirect would show up in the
    // result as well as in the number of requests.
    server.responses.insert("/elsewhere.json", {200, feed("0.2.0"), {}, false});
    startQuietUpdater();

    const UpdateCheckResult result = userCheck();

    EXPECT_EQ(result.kind, Kind::failed);
    EXPECT_EQ(result.error, (UpdateCheckError{Code::redirectRefused, target.toString()}));
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_THAT(network.requested, ElementsAre(feedUrl()));
}

TEST_F(FeedUpdaterTest, AServerThatIsNotThereIsANetworkFailure) {
    QUrl closed;
    {
        // Listens only to be given a free port. The server closes at the end of the block, so
        // connecting to that port is then refused.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        closed = QUrl(QStringLiteral("http://127.0.0.1:%1/update.json").arg(gone.serverPort()));
    }
    defaults.setData(QString::fromLatin1(FeedUpdater::feedUrlKey), closed.toEncoded());
    startQuietUpdater();

    const UpdateCheckResult result = userCheck();

    EXPECT_EQ(result.kind, Kind::failed);
    // Stops the test here if there is no error, since the lines below dereference it.
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code, Code::network);
    // Told in French, without Qt's English description.
    EXPECT_EQ(result.error->message(),
              QStringLiteral("Le serveur des mises à jour est injoignable (connexion refusée par 127.0.0.1)."));
}

TEST_F(FeedUpdaterTest, AServerThatDoesNotAnswerTimesOut) {
    serve({200, {}, {}, true});
    startQuietUpdater();

    updater->checkForUpdates();
    // The request has to reach the server in real time before the virtual clock moves, so that the
    // time-out strikes a transfer that is really under way.
    ASSERT_TRUE(processEventsUntil([this] { return server.requests.size() == 1; }));
    // One millisecond before the limit the check is still running; the next millisecond ends it.
    // The result is there as soon as advance() returns, without Qt's event loop running again.
    loop.advance(FeedUpdater::requestTimeout - 1ms);
    EXPECT_TRUE(updater->isChecking());
    loop.advance(1ms);

    EXPECT_FALSE(updater->isChecking());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].error, (UpdateCheckError{Code::timedOut, {}}));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(FeedUpdaterTest, RefusedFeedAddressesAreNeverRequested) {
    struct Case {
        const char* name;
        QVariant stored;
        QString shownAddress;
    };
    const Case cases[] = {
        {"plain http elsewhere", QVariant(QByteArray("http://ovandel.com/update.json")),
         QStringLiteral("http://ovandel.com/update.json")},
        {"a name that only starts like this machine", QVariant(QByteArray("http://127.0.0.1.example.com/u.json")),
         QStringLiteral("http://127.0.0.1.example.com/u.json")},
        {"ftp", QVariant(QByteArray("ftp://127.0.0.1/update.json")), QStringLiteral("ftp://127.0.0.1/update.json")},
        {"a file", QVariant(QByteArray("file:///etc/passwd")), QStringLiteral("file:///etc/passwd")},
        {"no address", QVariant(QByteArray("")), QString()},
        {"text instead of data", QVariant(QStringLiteral("https://ovandel.com/update.json")), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put into the map directly because one case stores a string, which the byte-array setter
        // used elsewhere here would not do.
        defaults.values.insert(QString::fromLatin1(FeedUpdater::feedUrlKey), c.stored);
        log.lines.clear();
        shown.clear();
        canCheckSignals.clear();
        startQuietUpdater();

        EXPECT_EQ(updater->feedUrl(), std::nullopt);
        EXPECT_FALSE(updater->canCheckForUpdates());
        // The ability to check was false before the start and stays false, so there is no change
        // to signal.
        EXPECT_TRUE(canCheckSignals.isEmpty());
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_EQ(log.lines[0], (test::LogLine{LogLevel::error, QStringLiteral("updates"),
                                               QStringLiteral("Adresse des mises à jour refusée : « %1 »")
                                                   .arg(c.shownAddress)}));

        updater->checkForUpdates();
        // Gives the schedule a whole interval to act. The single result counted next is the answer
        // to the user's request just above.
        loop.advance(FeedUpdater::checkInterval);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].error, (UpdateCheckError{Code::feedUrlRefused, c.shownAddress}));
        // A refused address ends the request before a check begins, so no date is stamped, unlike
        // a check that fails after asking the server.
        EXPECT_EQ(updater->lastUpdateCheckDate(), std::nullopt);
    }
    EXPECT_TRUE(network.requested.isEmpty());
}

TEST_F(FeedUpdaterTest, WithoutAStoredAddressThePublishersFeedIsUsed) {
    defaults.remove(QString::fromLatin1(FeedUpdater::feedUrlKey));
    startQuietUpdater();
    // Only the address is looked at. No check is started here, so the test does not depend on the
    // public server.
    EXPECT_EQ(updater->feedUrl(), QUrl(QStringLiteral("https://ovandel.com/brimoleta/update.json")));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(FeedUpdaterTest, NothingHappensBeforeTheUpdaterIsStarted) {
    updater = makeUpdater();
    EXPECT_FALSE(updater->canCheckForUpdates());
    // Before startUpdater() a request is dropped without a result, and it is not remembered for
    // later either.
    updater->checkForUpdates();
    loop.advance(FeedUpdater::checkInterval);
    EXPECT_TRUE(network.requested.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(FeedUpdaterTest, AutomaticChecksShowOnlyANewerVersionAndLogFailures) {
    struct Case {
        const char* name;
        LocalHttpServer::Response response;
        std::optional<Kind> shownKind;
        bool logged;
    };
    const Case cases[] = {
        {"newer", {200, feed("0.2.0"), {}, false}, Kind::updateAvailable, false},
        {"same", {200, feed("0.1.0"), {}, false}, std::nullopt, false},
        {"server error", {500, "{}", {}, false}, std::nullopt, true},
        {"broken", {200, "{", {}, false}, std::nullopt, true},
    };
    // The stored date equals the fixture's clock, so the first look finds a check made just now
    // and requests nothing. The cases below then start from a known point.
    defaults.setData(QString::fromLatin1(FeedUpdater::lastCheckKey), "2024-05-06T09:30:00Z");
    updater = makeUpdater();
    updater->startUpdater();
    loop.advance(FeedUpdater::firstCheckDelay);
    ASSERT_TRUE(network.requested.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.response);
        shown.clear();
        log.lines.clear();
        // The count is passed on as seconds, so this relies on checkInterval being a duration in
        // seconds. It makes the last check exactly one interval old, which is enough for the next
        // look to check again.
        clock = clock.addSecs(FeedUpdater::checkInterval.count());
        const qsizetype before = network.requested.size();
        advanceToNextLook();
        ASSERT_EQ(network.requested.size(), before + 1);
        waitForCheckToEnd();

        // An automatic check that finds nothing newer or fails shows nothing; only the newer
        // version is worth interrupting the user for.
        EXPECT_EQ(shown.size(), c.shownKind ? 1 : 0);
        if (c.shownKind && !shown.isEmpty()) {
            EXPECT_EQ(shown[0].kind, *c.shownKind);
        }
        ASSERT_EQ(log.lines.size(), c.logged ? 1 : 0) << log.messages().join(u'\n').toStdString();
        if (c.logged) {
            EXPECT_EQ(log.lines[0].category, QStringLiteral("updates"));
            EXPECT_THAT(log.lines[0].message.toStdString(), HasSubstr("Recherche automatique de mise à jour impossible"));
        }
        // Failed automatic checks are stamped too, so the next attempt waits a whole interval
        // instead of coming at the following look.
        EXPECT_EQ(updater->lastUpdateCheckDate(), clock);
    }
}

TEST_F(FeedUpdaterTest, AUserRequestDuringAnAutomaticCheckShowsItsOutcome) {
    serve({200, {}, {}, true});
    updater = makeUpdater();
    updater->startUpdater();
    loop.advance(FeedUpdater::firstCheckDelay);
    // Counted at the network manager because the event loop has not run yet, so the server cannot
    // have seen the request.
    ASSERT_EQ(network.requested.size(), 1);

    // Starts no second request but joins the check already running. Its outcome then goes to the
    // user like that of a check they started: the time-out is shown and not logged.
    updater->checkForUpdates();
    loop.advance(FeedUpdater::requestTimeout);

    EXPECT_EQ(network.requested.size(), 1);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].error, (UpdateCheckError{Code::timedOut, {}}));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(FeedUpdaterTest, AutomaticChecksComeOnceADay) {
    serve({200, feed("0.1.0"), {}, false});
    // How many checks begin in the next `time` of the loop, each waited for before the updater's
    // next look (when its time-out is not due yet).
    const auto checksAfter = [this](std::optional<MainLoop::Duration> time = std::nullopt) {
        // Counted before the loop moves, so the difference returned at the end is the number of
        // requests made during this step alone.
        const qsizetype before = network.requested.size();
        if (time) {
            loop.advance(*time);
        } else {
            advanceToNextLook();
        }
        // The transfer is finished before the loop moves again. Otherwise the next advance could
        // reach the time-out and turn a good answer into a failure.
        if (updater->isChecking()) waitForCheckToEnd();
        return network.requested.size() - before;
    };

    // Never checked: the first look after starting checks.
    updater = makeUpdater();
    updater->startUpdater();
    // Nothing is requested one millisecond before the first look, and one request goes out when
    // that millisecond has passed.
    EXPECT_EQ(checksAfter(FeedUpdater::firstCheckDelay - 1ms), 0);
    EXPECT_EQ(checksAfter(1ms), 1);
    EXPECT_EQ(updater->lastUpdateCheckDate(), monday);

    // Every hour it looks again, and checks only once the last check is a day old.
    clock = monday.addSecs(23 * 3600);
    // The loop moves on by one look while the date is set by hand, as the updater judges the age
    // of the last check by the clock it was given. At 23 hours it is too recent; at exactly 24 it
    // is due.
    EXPECT_EQ(checksAfter(), 0);
    clock = monday.addSecs(24 * 3600);
    EXPECT_EQ(checksAfter(), 1);
    EXPECT_EQ(updater->lastUpdateCheckDate(), clock);

    // A last check dated in the future (the clock was set back) does not stop the checks.
    clock = monday.addSecs(-3600);
    // The last check is now dated 25 hours ahead of the clock. Waiting for that date to be a day
    // old would hold checks back for two days, so a future date counts as due.
    EXPECT_EQ(checksAfter(), 1);

    // Switched off, it never checks on its own; switched on, it does at its next look.
    updater->setAutomaticallyChecksForUpdates(false);
    // The last check is now old enough, so only the switch can explain that three days of looks
    // bring no request.
    clock = clock.addDays(3);
    EXPECT_EQ(checksAfter(std::chrono::hours(72)), 0);
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_EQ(checksAfter(), 1);

    // Each check reached the feed: up to date, nothing to show and nothing logged.
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(FeedUpdaterTest, ARecentCheckFromAnEarlierLaunchIsNotRepeated) {
    // Two hours before the fixture's clock. The updater reads the date when it is made, so it is
    // known before starting, and the first look skips its check because a day has not passed.
    defaults.setData(QString::fromLatin1(FeedUpdater::lastCheckKey), "2024-05-06T07:30:00Z");
    updater = makeUpdater();
    EXPECT_EQ(updater->lastUpdateCheckDate(), monday.addSecs(-2 * 3600));
    updater->startUpdater();
    loop.advance(FeedUpdater::firstCheckDelay);
    EXPECT_TRUE(network.requested.isEmpty());
}

TEST_F(FeedUpdaterTest, TheSwitchIsKeptAcrossLaunches) {
    updater = makeUpdater();
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());

    updater->setAutomaticallyChecksForUpdates(false);
    // Setting the same value again neither signals nor writes, so each list below holds one entry.
    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_THAT(automaticSignals, ElementsAre(false));
    EXPECT_THAT(defaults.writes, ElementsAre(QStringLiteral("set BrimoletaAutomaticUpdateChecks")));

    // A second updater on the same defaults stands for the next launch: what it knows can only
    // come from the stored switch.
    const auto relaunched = makeUpdater();
    EXPECT_FALSE(relaunched->automaticallyChecksForUpdates());
}

TEST_F(FeedUpdaterTest, AnUnreadableStoredDateCountsAsNeverChecked) {
    // Text that is not a date is read as no date, the same state as a first launch.
    defaults.setData(QString::fromLatin1(FeedUpdater::lastCheckKey), "hier");
    updater = makeUpdater();
    EXPECT_EQ(updater->lastUpdateCheckDate(), std::nullopt);
}

TEST_F(FeedUpdaterTest, GoingAwayDuringACheckAbandonsItQuietly) {
    serve({200, {}, {}, true});
    startQuietUpdater();
    updater->checkForUpdates();
    ASSERT_TRUE(processEventsUntil([this] { return server.requests.size() == 1; }));

    // Destroys the updater while its request is open at the server. Passing the time-out and
    // running Qt's events afterwards gives leftover timers or replies the chance to call into it.
    updater.reset();
    loop.advance(FeedUpdater::requestTimeout);
    QCoreApplication::processEvents();

    EXPECT_TRUE(shown.isEmpty());
    // Neither the time-out nor the scheduled look is left on the loop, so the updater took its
    // timers with it.
    EXPECT_EQ(loop.pendingCount(), 0);
}

}  // namespace
}  // namespace brim
