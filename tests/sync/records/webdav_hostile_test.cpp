// The WebDAV backend against a hostile server: hostile_dav_proxy, a process of its own on
// 127.0.0.1 in front of a real server (lighttpd), attacks one kind of request at a time. Every
// attack ends in a failure (or, for one record, in that record being unreadable) within the
// deadline, the program's memory stays bounded, and once the server behaves again the next
// fetch works and reaches the server. Each attack comes over plain http and over https (the
// hostile server speaks TLS with a certificate of a throw-away authority that the backend trusts):
// the limits, the deadline and a cut-off body are the same through TLS.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/qt/qt_main_loop.h"
#include "support/fake_online_accounts.h"
#include "support/record_store_support.h"
#include "support/recording_log.h"
#include "support/webdav_server.h"
#include "sync/records/webdav_backend.h"

using namespace brim;
using namespace brim::records;
using brim::test::noteRecord;

namespace {

const QString noteA = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");

// The resident memory of this process, in bytes.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

class HostileServer {
public:
    // With a certificate and its key, it speaks https.
    explicit HostileServer(int upstreamPort, const QStringList& certificateAndKey = {}) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It ends by itself after ten minutes, whatever happens to the test.
        process_.start(QStringLiteral(BRIM_HOSTILE_DAV_PROXY), QStringList{QString::number(upstreamPort), QStringLiteral("600")} + certificateAndKey);
        process_.waitForStarted();
        const QByteArray line = readLine();
        if (line.startsWith("port ")) port_ = line.mid(5).trimmed().toInt();
    }
    ~HostileServer() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished();
    }
    int port() const { return port_; }
    QByteArray command(const QByteArray& line) {
        process_.write(line + '\n');
        return readLine();
    }
    int requests() { return command("count").mid(6).trimmed().toInt(); }

private:
    QByteArray readLine() {
        if (!QTest::qWaitFor([&] { return process_.canReadLine() || process_.state() != QProcess::Running; }, 60000)) return {};
        return process_.readLine().trimmed();
    }
    QProcess process_;
    int port_ = 0;
};

class HostileServerTest : public ::testing::TestWithParam<bool> {
protected:
    bool https() const { return GetParam(); }

    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        address = server.filesAddress();
        QStringList certificateAndKey;
        if (https()) {
            ASSERT_TRUE(certificates.isValid() && test::makeTestCertificates(certificates.path()));
            certificateAndKey = {certificates.filePath(QStringLiteral("tls/trusted.pem")), certificates.filePath(QStringLiteral("tls/trusted.key"))};
            options.extraAuthorities = QSslCertificate::fromPath(certificates.filePath(QStringLiteral("tls/authority.pem")));
            ASSERT_FALSE(options.extraAuthorities.isEmpty());
            address.setScheme(QStringLiteral("https"));
        }
        hostile = std::make_unique<HostileServer>(server.port(), certificateAndKey);
        ASSERT_NE(hostile->port(), 0) << "the hostile server does not start";
        address.setPort(hostile->port());
        // Small limits, so that each attack ends in seconds. The deadline leaves a loaded machine
        // the time to carry the size limits' worth of bytes, which must be what stops those attacks.
        options.requestDeadline = std::chrono::seconds(40);
        options.rateWindow = std::chrono::seconds(2);
        options.minimumRate = 2000;
        options.listingReuse = std::chrono::milliseconds(0);
        // One note on the server, written while it behaves.
        ASSERT_EQ(hostile->command("behave"), "ok");
        auto writer = device();
        const auto made = test::awaitAnswer<ZoneModifyResults>([&](auto reply) { writer.backend->modifyZones({test::notesZone}, {}, reply); });
        ASSERT_TRUE(made && made.value().saves.at(0).ok());
        const auto saved = test::awaitAnswer<RecordModifyResults>([&](auto reply) { writer.backend->modifyRecords({noteRecord(noteA)}, {}, reply); });
        ASSERT_TRUE(saved && saved.value().saves.at(0).ok());
    }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "backend log:\n%s\n", qPrintable(log.messages().join(u'\n')));
    }

    struct Device {
        std::unique_ptr<test::FakeOnlineAccounts> accounts;
        std::unique_ptr<WebDavBackend> backend;
    };
    // A computer that has never read the note: its fetch lists the folder and reads the note.
    Device device() {
        Device made{std::make_unique<test::FakeOnlineAccounts>(loop), nullptr};
        made.accounts->signIn(QStringLiteral("account_1"), address, server.user, server.password);
        made.backend = std::make_unique<WebDavBackend>(loop, *made.accounts, options, Logger(QStringLiteral("webdav"), &log));
        EXPECT_TRUE(test::awaitAnswer<AccountInfo>([&](auto reply) { made.backend->fetchAccount(reply); }));
        return made;
    }

    QtMainLoop loop;
    test::RecordingLogSink log;
    test::WebDavServer server;
    QTemporaryDir certificates;
    std::unique_ptr<HostileServer> hostile;
    QUrl address;
    WebDavBackend::Options options;
};

TEST_P(HostileServerTest, EveryAttackEndsInABoundedFailureAndTheNextFetchWorks) {
    struct Case {
        const char* attack;
        const char* method;
        std::optional<ErrorCode> expected;  // none: the fetch succeeds with the note unreadable
    };
    std::vector<Case> cases = {
        {"endless-chunked", "PROPFIND", ErrorCode::internalError},
        {"endless-chunked", "RECORD", std::nullopt},
        {"endless-length", "PROPFIND", ErrorCode::internalError},
        {"endless-length", "RECORD", std::nullopt},
        {"endless-header", "PROPFIND", ErrorCode::networkFailure},
        {"header-lines", "PROPFIND", ErrorCode::networkFailure},
        {"trickle", "PROPFIND", ErrorCode::networkFailure},
        {"trickle", "RECORD", ErrorCode::networkFailure},
        {"cut-length", "PROPFIND", ErrorCode::networkFailure},
        {"cut-chunked", "PROPFIND", ErrorCode::networkFailure},
        {"cut-chunked", "RECORD", ErrorCode::networkFailure},
        {"redirect-https", "PROPFIND", ErrorCode::serverRejectedRequest},
        {"silent", "PROPFIND", ErrorCode::networkFailure},
        {"unauthorized", "ANY", ErrorCode::accountTemporarilyUnavailable},
        {"gzip-bomb", "PROPFIND", ErrorCode::internalError},
        {"gzip-bomb", "RECORD", std::nullopt},
    };
    if (https()) cases.push_back({"stall-handshake", "ANY", ErrorCode::networkFailure});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attack) + " " + c.method);
        Device reader = device();
        ASSERT_EQ(hostile->command(QByteArray("attack ") + c.attack + ' ' + c.method), "ok");

        const qint64 before = residentBytes();
        qint64 peak = before;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentBytes()); });
        sampler.start(20);
        const auto attacked = test::awaitAnswer<ZoneChanges>(
            [&](auto reply) { reader.backend->fetchZoneChanges(test::notesZone, std::nullopt, reply); }, 60000);
        sampler.stop();
        EXPECT_LT(peak - before, qint64(64) * 1024 * 1024) << "memory grew by " << (peak - before) / 1024 << " KiB";
        if (c.expected) {
            ASSERT_FALSE(attacked) << "the attack was taken for an answer";
            EXPECT_EQ(attacked.error().code, *c.expected) << attacked.error().description().toStdString();
        } else {
            ASSERT_TRUE(attacked) << attacked.error().description().toStdString();
            EXPECT_TRUE(attacked.value().modifications.isEmpty());
            EXPECT_EQ(attacked.value().unreadable, QList<RecordID>{test::noteRecordID(noteA)});
        }

        // The server behaves again: the next fetch reaches it and works.
        ASSERT_EQ(hostile->command("behave"), "ok");
        const int requests = hostile->requests();
        const auto recovered = test::awaitAnswer<ZoneChanges>(
            [&](auto reply) { reader.backend->fetchZoneChanges(test::notesZone, std::nullopt, reply); }, 60000);
        ASSERT_TRUE(recovered) << recovered.error().description().toStdString();
        ASSERT_EQ(recovered.value().modifications.size(), 1);
        EXPECT_EQ(recovered.value().modifications.first().recordID().recordName, noteA);
        EXPECT_GT(hostile->requests(), requests) << "the fetch reached the server";
    }
    EXPECT_FALSE(log.messages().join(u'\n').contains(server.password)) << "the password never reaches the log";
}

INSTANTIATE_TEST_SUITE_P(Transports, HostileServerTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "https" : "http"); });

}  // namespace
