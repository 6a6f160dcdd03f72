// The WebDAV backend against each server people run (support/dav_servers.sh starts them on
// 127.0.0.1): two computers of one account write the same note at once, and what each server
// lacks is found before anything is written.
//   lighttpd   strong ETags in every answer; honours If-Match and If-None-Match
//   Apache     a weak ETag for a file written less than a second ago; none in a PUT's answer
//   SabreDAV   the MD5 of the content as ETag; the folder has none
//   rclone     ignores If-Match and If-None-Match: refused, since it cannot tell a conflict
// lighttpd and Apache run over http and over https (a certificate of a throw-away authority that
// the backend is given to trust), as the accounts of most people are.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/qt/qt_main_loop.h"
#include "support/fake_online_accounts.h"
#include "support/record_store_support.h"
#include "support/recording_log.h"
#include "support/webdav_server.h"
#include "sync/records/webdav_backend.h"

using namespace brim;
using namespace brim::records;
using brim::test::noteRecord;
using brim::test::noteRecordID;
using Kind = brim::test::WebDavServer::Kind;
using Certificate = brim::test::WebDavServer::Certificate;

namespace {

const QString noteA = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");
const QString noteB = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000B");

struct Setup {
    Kind kind;
    Certificate certificate = Certificate::none;
};

class EachServer : public ::testing::TestWithParam<Setup> {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error().toStdString(); }
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "server log:\n%s\nbackend log:\n%s\n", qPrintable(server.log()), qPrintable(log.messages().join(u'\n')));
    }

    // One computer of the server's user.
    struct Device {
        std::unique_ptr<test::FakeOnlineAccounts> accounts;
        std::unique_ptr<WebDavBackend> backend;
    };
    Device device(const QString& id) {
        Device made{std::make_unique<test::FakeOnlineAccounts>(loop), nullptr};
        made.accounts->signIn(id, server.filesAddress(), server.user, server.password);
        WebDavBackend::Options options;
        options.extraAuthorities = server.authority();
        made.backend = std::make_unique<WebDavBackend>(loop, *made.accounts, options, Logger(QStringLiteral("webdav"), &log));
        const auto account = test::awaitAnswer<AccountInfo>([&](auto reply) { made.backend->fetchAccount(reply); });
        EXPECT_TRUE(account && account.value().status == AccountStatus::available);
        return made;
    }
    Result<Record, RecordError> save(WebDavBackend& backend, const Record& record) {
        const auto result = test::awaitAnswer<RecordModifyResults>([&](auto reply) { backend.modifyRecords({record}, {}, reply); });
        if (!result) return result.error();
        return result.value().saves.at(0);
    }
    Result<ZoneChanges, RecordError> changes(WebDavBackend& backend, std::optional<ChangeToken> since = std::nullopt) {
        return test::awaitAnswer<ZoneChanges>([&](auto reply) { backend.fetchZoneChanges(test::notesZone, since, reply); });
    }
    static std::optional<Record> find(const ZoneChanges& changes, const QString& name) {
        for (const Record& record : changes.modifications)
            if (record.recordID().recordName == name) return record;
        return std::nullopt;
    }

    QtMainLoop loop;
    test::RecordingLogSink log;
    test::WebDavServer server{GetParam().kind, GetParam().certificate};
};

TEST_P(EachServer, TwoComputersWriteTheSameNoteAndNothingIsLost) {
    Device first = device(QStringLiteral("account_1"));
    Device second = device(QStringLiteral("account_1"));
    const auto made = test::awaitAnswer<ZoneModifyResults>([&](auto reply) { first.backend->modifyZones({test::notesZone}, {}, reply); });
    ASSERT_TRUE(made && made.value().saves.at(0).ok());

    // A save that went through is a success, whether or not the answer carried a tag.
    const auto saved = save(*first.backend, noteRecord(noteA, R"({"by":"first"})"));
    ASSERT_TRUE(saved) << saved.error().description().toStdString();

    // At once, the other computer finds it, whatever tag the server gives a file this young.
    const auto seen = changes(*second.backend);
    ASSERT_TRUE(seen) << seen.error().description().toStdString();
    const auto theirs = find(seen.value(), noteA);
    ASSERT_TRUE(theirs) << "a note listed with a weak tag is there all the same";
    EXPECT_EQ(theirs->bytesField(QStringLiteral("payload")), QByteArray(R"({"by":"first"})"));

    // The first computer edits it again at once: its own last version is recognised.
    const auto edited = save(*first.backend, noteRecord(noteA, R"({"by":"first","n":2})", saved.value().systemFields()));
    ASSERT_TRUE(edited) << edited.error().description().toStdString();

    // The other computer's edit of the version it saw is refused, with the server's version.
    const auto late = save(*second.backend, noteRecord(noteA, R"({"by":"second"})", theirs->systemFields()));
    ASSERT_FALSE(late);
    ASSERT_EQ(late.error().code, ErrorCode::serverRecordChanged);
    ASSERT_TRUE(late.error().serverRecord);
    EXPECT_EQ(late.error().serverRecord->bytesField(QStringLiteral("payload")), QByteArray(R"({"by":"first","n":2})"));
    const auto merged = save(*second.backend, noteRecord(noteA, R"({"merged":true})", late.error().serverRecord->systemFields()));
    ASSERT_TRUE(merged) << merged.error().description().toStdString();

    // The first computer learns the merge, and a stale write of its own is refused.
    QTest::qWait(int(WebDavBackend::Options{}.listingReuse.count()) + 100);
    const auto back = changes(*first.backend);
    ASSERT_TRUE(back);
    ASSERT_TRUE(find(back.value(), noteA));
    EXPECT_EQ(find(back.value(), noteA)->bytesField(QStringLiteral("payload")), QByteArray(R"({"merged":true})"));
    const auto stale = save(*first.backend, noteRecord(noteA, R"({"by":"first","n":3})", edited.value().systemFields()));
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, ErrorCode::serverRecordChanged);

    // A new note made on both: the second maker learns the first's.
    ASSERT_TRUE(save(*first.backend, noteRecord(noteB, R"({"b":1})")));
    const auto twice = save(*second.backend, noteRecord(noteB, R"({"b":2})"));
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().code, ErrorCode::serverRecordChanged);

    // A deletion reaches the other computer.
    const auto token = back.value().token;
    const auto deleted = test::awaitAnswer<RecordModifyResults>([&](auto reply) { second.backend->modifyRecords({}, {noteRecordID(noteA)}, reply); });
    ASSERT_TRUE(deleted && deleted.value().deletions.at(0).ok());
    QTest::qWait(int(WebDavBackend::Options{}.listingReuse.count()) + 100);
    const auto gone = changes(*first.backend, token);
    ASSERT_TRUE(gone);
    ASSERT_EQ(gone.value().deletions.size(), 1);
    EXPECT_EQ(gone.value().deletions.first().recordID.recordName, noteA);
}

// Computers that start together probe the server at once, each rewriting the marker: neither
// takes the other's write for a server that cannot be used.
TEST_P(EachServer, ComputersThatStartTogetherAllFindTheServerUsable) {
    Device maker = device(QStringLiteral("account_1"));
    const auto made = test::awaitAnswer<ZoneModifyResults>([&](auto reply) { maker.backend->modifyZones({test::notesZone}, {}, reply); });
    ASSERT_TRUE(made && made.value().saves.at(0).ok());
    std::vector<Device> devices;
    for (int i = 0; i < 3; ++i) devices.push_back(device(QStringLiteral("account_1")));
    std::vector<std::optional<Result<ZoneChanges, RecordError>>> answers(devices.size());
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i].backend->fetchZoneChanges(test::notesZone, std::nullopt, [&answers, i](Result<ZoneChanges, RecordError> r) { answers[i].emplace(std::move(r)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); }); }, 60000));
    for (const auto& answer : answers) EXPECT_TRUE(*answer) << answer->error().description().toStdString();
    EXPECT_TRUE(log.messages().filter(QStringLiteral("ne peut pas être utilisé")).isEmpty()) << log.messages().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, EachServer,
                         ::testing::Values(Setup{Kind::lighttpd}, Setup{Kind::apache}, Setup{Kind::sabredav}, Setup{Kind::lighttpd, Certificate::trusted},
                                           Setup{Kind::apache, Certificate::trusted}),
                         [](const auto& info) {
                             return test::WebDavServer::nameOf(info.param.kind).toStdString() +
                                    (info.param.certificate == Certificate::none ? "" : "_https");
                         });

// A server that ignores conditional writes is found out by the probe before any note is written,
// and refused with a log line that names what it lacks; nothing is ever sent blindly.
TEST(ServerWithoutConditionalWrites, IsRefusedBeforeAnyNoteIsWritten) {
    QtMainLoop loop;
    test::RecordingLogSink log;
    test::WebDavServer server(Kind::rclone);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    test::FakeOnlineAccounts accounts(loop);
    accounts.signIn(QStringLiteral("account_1"), server.filesAddress(), server.user, server.password);
    WebDavBackend backend(loop, accounts, WebDavBackend::Options{}, Logger(QStringLiteral("webdav"), &log));
    ASSERT_TRUE(test::awaitAnswer<AccountInfo>([&](auto reply) { backend.fetchAccount(reply); }));
    const auto made = test::awaitAnswer<ZoneModifyResults>([&](auto reply) { backend.modifyZones({test::notesZone}, {}, reply); });
    ASSERT_TRUE(made);

    const auto result = test::awaitAnswer<RecordModifyResults>([&](auto reply) { backend.modifyRecords({noteRecord(noteA)}, {}, reply); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ErrorCode::serverRejectedRequest);
    EXPECT_FALSE(QFile::exists(server.files() + QStringLiteral("/Brimoleta/") + noteA + QStringLiteral(".json")));
    const QString logged = log.messages().join(u'\n');
    EXPECT_TRUE(logged.contains(QStringLiteral("If-Match"))) << logged.toStdString();

    // Every request is refused the same way until the server is probed again.
    const int sent = backend.requestCount();
    const auto fetched = test::awaitAnswer<ZoneChanges>([&](auto reply) { backend.fetchZoneChanges(test::notesZone, std::nullopt, reply); });
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().code, ErrorCode::serverRejectedRequest);
    EXPECT_EQ(backend.requestCount(), sent);
    EXPECT_EQ(log.messages().filter(QStringLiteral("If-Match")).size(), 1) << "one log line, not one per request";
}

}  // namespace
