// The WebDAV backend against a real server: lighttpd with mod_webdav on 127.0.0.1 (see
// support/webdav_server.h). Answers that lighttpd cannot be made to give (507, 429, 503, broken
// XML) come from a small scripted HTTP responder.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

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

namespace {

// The letters are upper case on purpose: a note's file is named after its ID, and
// OddFilesOnTheServerAreSkippedAndLogged puts a lower-case copy of noteC on the server to show
// that such a name does not count as a note.
const QString noteA = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");
const QString noteB = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000B");
const QString noteC = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000C");

// T has to be named at the call, because nothing in the argument lets the compiler deduce it. The
// callable is given a reply callback, which it passes to the backend call it starts.
template <typename T, typename Call>
Result<T, RecordError> await(Call call) {
    return test::awaitAnswer<T>(std::move(call));
}

// An HTTP server that answers every request with one scripted answer.
class ScriptedResponder {
public:
    // Port 0 lets the system pick a free port, and address() reads the chosen one back, so several
    // responders can run without agreeing on numbers. The handlers capture this, so the object has
    // to stay where it was built.
    ScriptedResponder() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The socket is also the context object, so the connection ends when the socket is
                // destroyed.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // One buffer serves all sockets. This works because the tests send one request
                    // at a time; bytes of two requests arriving together would be mixed.
                    request_ += socket->readAll();
                    // A request may arrive in several pieces. Until the blank line that ends the
                    // headers is there, the handler returns and waits for the next readyRead.
                    const qsizetype end = request_.indexOf("\r\n\r\n");
                    if (end < 0) return;
                    const QByteArray head = request_.left(end);
                    qsizetype length = 0;
                    // The prefix "content-length:" is 15 characters long, so mid(15) leaves the
                    // value. Splitting at the line feed leaves a carriage return, which trimmed()
                    // takes off: "Content-Length: 42\r" gives 42. Without the header the length
                    // stays 0.
                    for (const QByteArray& line : head.split('\n'))
                        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                    // The 4 counts the blank line's own bytes. With headers ending at 100 and a
                    // body of 20, the request is complete at 124 bytes. Answering sooner would
                    // leave the rest of the body in the buffer, to be taken for the start of the
                    // next request.
                    if (request_.size() < end + 4 + length) return;
                    request_.clear();
                    // Counts complete requests, not connections or reads, so a test can tell
                    // whether the backend sent anything. The answer is looked up at this moment
                    // too, which lets a test change it between two requests.
                    ++requests;
                    socket->write(answer);
                    socket->flush();
                    // Qt closes the socket after the pending bytes are written, so the answer is
                    // not cut off. This matches the "Connection: close" header that http() writes.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl address() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/files/").arg(server_.serverPort())); }

    // Extra headers must each end in "\r\n", because the blank line that closes the header block
    // is appended straight after them. Content-Length is taken from the body, so an answer is
    // complete even when the body is deliberately broken XML.
    static QByteArray http(int status, const QByteArray& headers = {}, const QByteArray& body = {}) {
        return "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n" + headers + "\r\n" + body;
    }

    QByteArray answer = http(200);
    int requests = 0;

private:
    QTcpServer server_;
    QByteArray request_;
};

class WebDavBackendTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // server that did not start. The fixture is built anew for each test, and no files or accounts
    // carry over from one to the next.
    void SetUp() override { ASSERT_TRUE(server.start()) << server.error().toStdString(); }

    // A backend signed in as the server's user (another device of the same person).
    std::unique_ptr<WebDavBackend> device(test::FakeOnlineAccounts& accounts, WebDavBackend::Options options = {}) {
        // Signing in comes before fetchAccount, which is how the backend learns of the account.
        // The check below is an EXPECT because ASSERT needs a function that returns void. Callers
        // declare the accounts before the backend, so the backend is destroyed first.
        accounts.signIn(QStringLiteral("account_1"), server.filesAddress(), server.user, server.password);
        auto backend = std::make_unique<WebDavBackend>(loop, accounts, options, Logger(QStringLiteral("webdav"), &log));
        const auto account = await<AccountInfo>([&](auto reply) { backend->fetchAccount(reply); });
        EXPECT_TRUE(account && account.value().status == AccountStatus::available);
        return backend;
    }

    // Success has two levels: the call as a whole and the one zone in it, and both are checked. A
    // failing ASSERT here returns from this helper and marks the test as failed, but does not stop
    // the test that called it.
    void makeZone(WebDavBackend& backend) {
        const auto made = await<ZoneModifyResults>([&](auto reply) { backend.modifyZones({test::notesZone}, {}, reply); });
        ASSERT_TRUE(made && made.value().saves.at(0).ok());
    }

    // Folds both levels of failure into one result: an error of the whole call, or else the
    // outcome of the single record. Callers can then compare one code without caring where it
    // arose.
    Result<Record, RecordError> save(WebDavBackend& backend, const Record& record) {
        const auto result = await<RecordModifyResults>([&](auto reply) { backend.modifyRecords({record}, {}, reply); });
        if (!result) return result.error();
        return result.value().saves.at(0);
    }

    // Without a token the answer covers all that the zone holds; with one, it covers what differs
    // from the state the token stands for.
    Result<ZoneChanges, RecordError> zoneChanges(WebDavBackend& backend, std::optional<ChangeToken> since = std::nullopt) {
        return await<ZoneChanges>([&](auto reply) { backend.fetchZoneChanges(test::notesZone, since, reply); });
    }

    // Writes a file into the zone's folder behind the server's back, as the server itself does:
    // a new file renamed into place.
    void writeFile(const QString& name, const QByteArray& bytes) {
        // The zone's folder must exist already, so makeZone comes first. The bytes go to a ".new"
        // file that is closed before the rename, so a half-written note does not appear under its
        // real name. The old file is removed because QFile::rename does not replace an existing
        // one.
        const QString path = server.files() + QStringLiteral("/Brimoleta/") + name;
        QFile file(path + QStringLiteral(".new"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QFile::remove(path);
        ASSERT_TRUE(file.rename(path));
    }

    // The order matters: accounts is built with loop, so loop has to come first, and members are
    // destroyed in reverse, so the loop outlives what uses it.
    QtMainLoop loop;
    test::RecordingLogSink log;
    test::WebDavServer server;
    test::FakeOnlineAccounts accounts{loop};
};

TEST_F(WebDavBackendTest, RecordsRoundTripWithTheirFieldsAndChangeTags) {
    auto backend = device(accounts);
    makeZone(*backend);
    Record note = noteRecord(noteA, R"({"text":"bonjour"})");
    // The 89 milliseconds are there to show that dates keep their fraction of a second on the way
    // through the file.
    note.setField(QStringLiteral("modifiedAt"), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC));
    const auto saved = save(*backend, note);
    ASSERT_TRUE(saved) << saved.error().description().toStdString();
    // The opening quote is part of a strong HTTP entity tag; a weak one would start with W/. The
    // tag is kept with its quotes, in the form in which it travels in a header.
    EXPECT_TRUE(saved.value().changeTag().startsWith(u'"'));
    EXPECT_TRUE(QFile::exists(server.files() + QStringLiteral("/Brimoleta/") + noteA + QStringLiteral(".json")));

    // A second backend with accounts of its own does the reading, so what comes back was read from
    // the server and not from the writer's memory.
    test::FakeOnlineAccounts otherAccounts{loop};
    auto other = device(otherAccounts);
    const auto changes = zoneChanges(*other);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes.value().modifications.size(), 1);
    const Record& read = changes.value().modifications.first();
    EXPECT_EQ(read.fields(), note.fields());
    EXPECT_EQ(read.recordType(), QStringLiteral("Note"));
    EXPECT_EQ(read.changeTag(), saved.value().changeTag());
}

// Each outcome of a real request, and the code it becomes.
TEST_F(WebDavBackendTest, HttpOutcomesOfTheRealServerMapToTheirCodes) {
    auto backend = device(accounts);
    makeZone(*backend);
    // Keeps the first version of noteA. The first case below replaces it, and the second then uses
    // the same system fields as a stale version.
    const auto stored = save(*backend, noteRecord(noteA));
    ASSERT_TRUE(stored);

    struct Case {
        const char* what;
        // No value means success, so a single EXPECT_EQ covers both the case that must succeed and
        // those that must fail with a given code.
        std::function<std::optional<ErrorCode>()> run;
        std::optional<ErrorCode> expected;
    };
    // The cases run in this order and depend on it: the first moves noteA on from the stored
    // version, which is what makes the second one a conflict. The case that stops the server comes
    // last, so the others have it running.
    const Case cases[] = {
        {"a save over the current version succeeds",
         [&]() -> std::optional<ErrorCode> {
             auto r = save(*backend, noteRecord(noteA, "{\"n\":2}", stored.value().systemFields()));
             return r ? std::nullopt : std::optional(r.error().code);
         },
         std::nullopt},
        {"412: a stale version is a conflict",
         [&]() -> std::optional<ErrorCode> {
             auto r = save(*backend, noteRecord(noteA, "{\"n\":3}", stored.value().systemFields()));
             return r ? std::nullopt : std::optional(r.error().code);
         },
         ErrorCode::serverRecordChanged},
        {"412 for a record that is gone: unknown item",
         [&]() -> std::optional<ErrorCode> {
             // noteB was not stored, yet the save names a version of it. The server answers 412
             // just as for a stale version, so the backend has to tell the two apart: a conflict
             // has a current record to hand back, a missing one has not.
             auto r = save(*backend, noteRecord(noteB, "{}", SystemFields{QStringLiteral("\"12345\""), 1}));
             return r ? std::nullopt : std::optional(r.error().code);
         },
         ErrorCode::unknownItem},
        {"404 on a deletion: unknown item",
         [&]() -> std::optional<ErrorCode> {
             // The call as a whole succeeds and the error sits with the one deletion, which is why
             // r.value() is read without a check.
             auto r = await<RecordModifyResults>([&](auto reply) { backend->modifyRecords({}, {noteRecordID(noteC)}, reply); });
             return r.value().deletions.at(0).ok() ? std::nullopt : std::optional(r.value().deletions.at(0).error().code);
         },
         ErrorCode::unknownItem},
        {"401: the password is refused",
         [&]() -> std::optional<ErrorCode> {
             test::FakeOnlineAccounts wrong{loop};
             wrong.signIn(QStringLiteral("account_1"), server.filesAddress(), server.user, QStringLiteral("wrong"));
             WebDavBackend refused(loop, wrong);
             // The account lookup does not contact the server, so its result is of no interest
             // here. The wrong password comes to light with the first real request, the listing
             // below.
             await<AccountInfo>([&](auto reply) { refused.fetchAccount(reply); });
             auto r = zoneChanges(refused);
             return r ? std::nullopt : std::optional(r.error().code);
         },
         ErrorCode::accountTemporarilyUnavailable},
        {"403: access denied",
         [&]() -> std::optional<ErrorCode> {
             test::FakeOnlineAccounts denied{loop};
             QUrl address = server.filesAddress();
             // Replaces the whole path and keeps host and port. The login is right this time, and
             // the refusal still maps to the same code as a wrong password.
             address.setPath(QStringLiteral("/forbidden/"));
             denied.signIn(QStringLiteral("account_1"), address, server.user, server.password);
             WebDavBackend refused(loop, denied);
             await<AccountInfo>([&](auto reply) { refused.fetchAccount(reply); });
             auto r = zoneChanges(refused);
             return r ? std::nullopt : std::optional(r.error().code);
         },
         ErrorCode::accountTemporarilyUnavailable},
        {"404 on the folder: zone not found",
         [&]() -> std::optional<ErrorCode> {
             test::FakeOnlineAccounts elsewhere{loop};
             QUrl address = server.filesAddress().resolved(QUrl(QStringLiteral("empty/")));
             // Makes the parent folder but no zone folder inside it, so the listing of the zone
             // meets a 404.
             QDir().mkpath(server.files() + QStringLiteral("/empty"));
             elsewhere.signIn(QStringLiteral("account_1"), address, server.user, server.password);
             WebDavBackend empty(loop, elsewhere);
             await<AccountInfo>([&](auto reply) { empty.fetchAccount(reply); });
             auto r = zoneChanges(empty);
             return r ? std::nullopt : std::optional(r.error().code);
         },
         ErrorCode::zoneNotFound},
        {"409 on a save into a missing folder: zone not found",
         [&]() -> std::optional<ErrorCode> {
             test::FakeOnlineAccounts elsewhere{loop};
             // Unlike "empty/", this folder is not made on disk at all. WebDAV answers 409 to a
             // PUT whose parent collection is missing, and that must lead to the same code as the
             // 404 on a listing.
             elsewhere.signIn(QStringLiteral("account_1"), server.filesAddress().resolved(QUrl(QStringLiteral("nowhere/"))), server.user,
                              server.password);
             WebDavBackend empty(loop, elsewhere);
             await<AccountInfo>([&](auto reply) { empty.fetchAccount(reply); });
             auto r = save(empty, noteRecord(noteA));
             return r ? std::nullopt : std::optional(r.error().code);
         },
         ErrorCode::zoneNotFound},
        {"no server: network",
         [&]() -> std::optional<ErrorCode> {
             // The backend is already signed in, so the refused connection is met by the request
             // itself. The server is started again before the result is returned.
             server.stop();
             auto r = zoneChanges(*backend);
             EXPECT_TRUE(server.start());
             return r ? std::nullopt : std::optional(r.error().code);
         },
         ErrorCode::networkUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(), c.expected);
    }
}

// Answers that the real server does not give on demand.
TEST_F(WebDavBackendTest, ScriptedAnswersMapToTheirCodes) {
    struct Case {
        QByteArray answer;
        ErrorCode expected;
    };
    // The redirect counts as a refusal and is not followed to the other host. A plain 500 gets
    // that same code, while 503 has one of its own.
    const Case cases[] = {
        {ScriptedResponder::http(507), ErrorCode::quotaExceeded},
        {ScriptedResponder::http(429), ErrorCode::requestRateLimited},
        {ScriptedResponder::http(503), ErrorCode::serviceUnavailable},
        {ScriptedResponder::http(500), ErrorCode::serverRejectedRequest},
        {ScriptedResponder::http(302, "Location: https://example.org/\r\n"), ErrorCode::serverRejectedRequest},
    };
    for (const Case& c : cases) {
        // The first 12 characters are the protocol and the status, such as "HTTP/1.1 507", which
        // names the failing case.
        SCOPED_TRACE(c.answer.left(12).toStdString());
        // Responder, accounts and backend are new for each answer, so nothing a backend remembers
        // from one case, such as a pause, can colour the next.
        ScriptedResponder responder;
        responder.answer = c.answer;
        test::FakeOnlineAccounts scripted{loop};
        scripted.signIn(QStringLiteral("account_1"), responder.address(), server.user, server.password);
        WebDavBackend backend(loop, scripted);
        await<AccountInfo>([&](auto reply) { backend.fetchAccount(reply); });
        const auto result = await<RecordModifyResults>([&](auto reply) { backend.modifyRecords({noteRecord(noteA)}, {}, reply); });
        // The error may belong to the whole call or to the single record, and either is accepted.
        // A save that went through gives no value, which differs from any expected code and fails
        // the check.
        const std::optional<ErrorCode> code = result ? (result.value().saves.at(0).ok() ? std::nullopt
                                                                                             : std::optional(result.value().saves.at(0).error().code))
                                                     : std::optional(result.error().code);
        EXPECT_EQ(code, c.expected);
    }
}

TEST_F(WebDavBackendTest, RetryAfterHoldsEveryRequestUntilItsTime) {
    ScriptedResponder responder;
    responder.answer = ScriptedResponder::http(503, "Retry-After: 120\r\n");
    accounts.signIn(QStringLiteral("account_1"), responder.address(), server.user, server.password);
    WebDavBackend backend(loop, accounts);
    await<AccountInfo>([&](auto reply) { backend.fetchAccount(reply); });
    const auto first = zoneChanges(backend);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().code, ErrorCode::serviceUnavailable);
    // From here the responder would answer 200, so the requestRateLimited below can come only from
    // the backend itself. The first failure carries serviceUnavailable, the server's own answer;
    // the two codes tell a refused request from one held back.
    responder.answer = ScriptedResponder::http(200);
    const auto second = zoneChanges(backend);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, ErrorCode::requestRateLimited);
    EXPECT_EQ(responder.requests, 1) << "nothing is sent before the time the server named";
}

TEST_F(WebDavBackendTest, ConflictBetweenTwoWritersGivesTheServersVersion) {
    test::FakeOnlineAccounts secondAccounts{loop};
    auto first = device(accounts);
    auto second = device(secondAccounts);
    makeZone(*first);

    // Both make the same note: the second learns the first's version.
    const auto mine = save(*first, noteRecord(noteA, R"({"by":"first"})"));
    ASSERT_TRUE(mine);
    // The record names no version, so the save means "create". As the file is there already, it is
    // refused instead of overwriting the first device's text.
    const auto theirs = save(*second, noteRecord(noteA, R"({"by":"second"})"));
    ASSERT_FALSE(theirs);
    ASSERT_EQ(theirs.error().code, ErrorCode::serverRecordChanged);
    ASSERT_TRUE(theirs.error().serverRecord);
    // The error brings the server's record with payload and tag, so the caller has both what it
    // needs to merge and the version to name in its next save.
    EXPECT_EQ(theirs.error().serverRecord->bytesField(QStringLiteral("payload")), QByteArray(R"({"by":"first"})"));
    EXPECT_EQ(theirs.error().serverRecord->changeTag(), mine.value().changeTag());

    // Both edit the same version: the later write loses, and nothing of the earlier one is lost.
    const SystemFields base = mine.value().systemFields();
    ASSERT_TRUE(save(*first, noteRecord(noteA, R"({"by":"first","n":2})", base)));
    const auto late = save(*second, noteRecord(noteA, R"({"by":"second","n":2})", base));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, ErrorCode::serverRecordChanged);
    EXPECT_EQ(late.error().serverRecord->bytesField(QStringLiteral("payload")), QByteArray(R"({"by":"first","n":2})"));
    // With the server's version named, the second's write goes through.
    EXPECT_TRUE(save(*second, noteRecord(noteA, R"({"merged":true})", late.error().serverRecord->systemFields())));
}

TEST_F(WebDavBackendTest, ZoneChangesReportEditsAndDeletionsSinceAToken) {
    test::FakeOnlineAccounts otherAccounts{loop};
    auto writer = device(accounts);
    auto reader = device(otherAccounts);
    makeZone(*writer);
    ASSERT_TRUE(save(*writer, noteRecord(noteA)));
    const auto kept = save(*writer, noteRecord(noteB));
    ASSERT_TRUE(kept);
    const auto first = zoneChanges(*reader);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.value().modifications.size(), 2);

    // noteB exists, so its system fields have to be passed; without them the save would count as a
    // creation and be refused.
    ASSERT_TRUE(save(*writer, noteRecord(noteB, "{\"n\":2}", kept.value().systemFields())));
    // This checks the call as a whole. That noteA is really gone is shown by the deletions in the
    // reader's second answer.
    ASSERT_TRUE(await<RecordModifyResults>([&](auto reply) { writer->modifyRecords({}, {noteRecordID(noteA)}, reply); }));
    // A backend may answer from a listing it fetched a moment ago, for as long as listingReuse
    // allows. Waiting that time in milliseconds plus 100 forces a fresh listing; otherwise the
    // reader could still see the old state.
    QTest::qWait(int(WebDavBackend::Options{}.listingReuse.count()) + 100);
    // The token stands for the state with two notes. Against it noteB has a new version and noteA
    // is missing, which gives one modification and one deletion.
    const auto second = zoneChanges(*reader, first.value().token);
    ASSERT_TRUE(second);
    ASSERT_EQ(second.value().modifications.size(), 1);
    EXPECT_EQ(second.value().modifications.first().bytesField(QStringLiteral("payload")), QByteArray("{\"n\":2}"));
    ASSERT_EQ(second.value().deletions.size(), 1);
    EXPECT_EQ(second.value().deletions.first().recordID.recordName, noteA);
}

TEST_F(WebDavBackendTest, AZoneMadeAgainIsReportedAsReset) {
    test::FakeOnlineAccounts otherAccounts{loop};
    auto client = device(accounts);
    auto other = device(otherAccounts);
    makeZone(*client);
    const auto before = await<DatabaseChanges>([&](auto reply) { client->fetchDatabaseChanges(std::nullopt, reply); });
    ASSERT_TRUE(before);
    EXPECT_EQ(before.value().modifiedZoneIDs, QList<RecordZoneID>{test::notesZone});

    // The other device removes and remakes the zone while the client is not looking. The client
    // finds a folder of the same name before and after, so comparing names would miss the change;
    // it must still be told that the old zone was deleted.
    ASSERT_TRUE(await<ZoneModifyResults>([&](auto reply) { other->modifyZones({}, {test::notesZone}, reply); }));
    ASSERT_TRUE(await<ZoneModifyResults>([&](auto reply) { other->modifyZones({test::notesZone}, {}, reply); }));
    QTest::qWait(int(WebDavBackend::Options{}.listingReuse.count()) + 100);
    const auto after = await<DatabaseChanges>([&](auto reply) { client->fetchDatabaseChanges(before.value().token, reply); });
    ASSERT_TRUE(after);
    ASSERT_EQ(after.value().deletions.size(), 1);
    EXPECT_EQ(after.value().deletions.first().zoneID, test::notesZone);
    // A token of the old generation is refused.
    const auto stale = zoneChanges(*client, ChangeToken{R"({"e":{},"g":1})"});
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, ErrorCode::changeTokenExpired);
}

// Odd things on the server lose nothing: the notes that can be read still arrive.
TEST_F(WebDavBackendTest, OddFilesOnTheServerAreSkippedAndLogged) {
    auto backend = device(accounts);
    makeZone(*backend);
    ASSERT_TRUE(save(*backend, noteRecord(noteA)));
    // This name is a valid note name, so the file belongs to noteB even though its content does
    // not decode. The four files below have names that are not those of notes, and they show up
    // neither as modifications nor as unreadable. The "%2F" is literal text in the name: decoded
    // once too often, it would become "../escape.json".
    writeFile(noteB + QStringLiteral(".json"), "{\"payload\":{\"bytes\":\"not base64!\"}}");
    writeFile(noteC.toLower() + QStringLiteral(".json"), "{}");
    writeFile(QStringLiteral("..%2Fescape.json"), "{}");
    writeFile(QStringLiteral("notes.txt"), "hello");
    writeFile(noteC + QStringLiteral(".json.bak"), "{}");
    QTest::qWait(int(WebDavBackend::Options{}.listingReuse.count()) + 100);

    const auto changes = zoneChanges(*backend);
    ASSERT_TRUE(changes) << changes.error().description().toStdString();
    ASSERT_EQ(changes.value().modifications.size(), 1);
    EXPECT_EQ(changes.value().modifications.first().recordID().recordName, noteA);
    EXPECT_EQ(changes.value().unreadable, QList<RecordID>{noteRecordID(noteB)}) << "held, not readable: never a deletion";
    EXPECT_TRUE(log.messages().join(u'\n').contains(noteB)) << "the note that does not decode is named in the log";
}

TEST_F(WebDavBackendTest, OversizedAnswersAreRefusedWithoutHarm) {
    WebDavBackend::Options small;
    // The limit lets the plain noteA through, while a payload of 300 bytes is over it before the
    // base64 form makes it longer still: 300 bytes become 400 characters.
    small.maxRecordBytes = 200;
    auto backend = device(accounts, small);
    makeZone(*backend);
    ASSERT_TRUE(save(*backend, noteRecord(noteA)));
    // Over the limit: refused before anything is sent.
    const int sent = backend->requestCount();
    const auto refused = save(*backend, noteRecord(noteB, QByteArray(300, 'x')));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ErrorCode::limitExceeded);
    EXPECT_EQ(backend->requestCount(), sent);
    // Another writer put it there all the same: a reader with that limit holds it as unreadable.
    writeFile(noteB + QStringLiteral(".json"), WebDavBackend::encodeFields(noteRecord(noteB, QByteArray(300, 'x'))));
    test::FakeOnlineAccounts otherAccounts{loop};
    auto reader = device(otherAccounts, small);
    const auto changes = zoneChanges(*reader);
    ASSERT_TRUE(changes);
    ASSERT_EQ(changes.value().modifications.size(), 1);
    EXPECT_EQ(changes.value().modifications.first().recordID().recordName, noteA);
    EXPECT_EQ(changes.value().unreadable, QList<RecordID>{noteRecordID(noteB)});
    // Without a token it is listed again; with the token, only once it has changed.
    QTest::qWait(int(small.listingReuse.count()) + 100);
    const auto again = zoneChanges(*reader);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().unreadable, QList<RecordID>{noteRecordID(noteB)});
    QTest::qWait(int(small.listingReuse.count()) + 100);
    // The unreadable note's version is part of what the token remembers. It is neither reported
    // again nor taken for deleted.
    const auto since = zoneChanges(*reader, again.value().token);
    ASSERT_TRUE(since);
    EXPECT_TRUE(since.value().unreadable.isEmpty());
    EXPECT_TRUE(since.value().deletions.isEmpty());
    // The new payload differs in length as well as in content, 310 bytes against 300, so the file
    // clearly counts as changed.
    writeFile(noteB + QStringLiteral(".json"), WebDavBackend::encodeFields(noteRecord(noteB, QByteArray(310, 'y'))));
    QTest::qWait(int(small.listingReuse.count()) + 100);
    const auto moved = zoneChanges(*reader, since.value().token);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved.value().unreadable, QList<RecordID>{noteRecordID(noteB)});

    WebDavBackend::Options tiny;
    // Even the XML for a nearly empty folder is longer than 100 bytes. Such a listing fails as a
    // whole, because one that was cut short would make the notes beyond the cut look deleted.
    tiny.maxListingBytes = 100;
    test::FakeOnlineAccounts thirdAccounts{loop};
    auto listing = device(thirdAccounts, tiny);
    const auto tooLarge = zoneChanges(*listing);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().code, ErrorCode::internalError);
}

TEST_F(WebDavBackendTest, MalformedListingsAreRefused) {
    // In order: XML that breaks off, a document type that declares an entity, a root element that
    // is not a multistatus, and a response with two hrefs, which leaves open which resource it
    // describes.
    const QByteArray listings[] = {
        "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/files/Brimoleta/</d:href>",
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><d:multistatus xmlns:d=\"DAV:\"/>",
        "<html><body>not webdav</body></html>",
        "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/a/</d:href><d:href>/b/</d:href></d:response></d:multistatus>",
    };
    for (const QByteArray& body : listings) {
        SCOPED_TRACE(body.toStdString());
        ScriptedResponder responder;
        // Status 207 is what a good listing carries, so the backend goes on to parse the body and
        // the refusal is down to its content.
        responder.answer = ScriptedResponder::http(207, "Content-Type: application/xml\r\n", body);
        test::FakeOnlineAccounts scripted{loop};
        scripted.signIn(QStringLiteral("account_1"), responder.address(), server.user, server.password);
        WebDavBackend backend(loop, scripted);
        await<AccountInfo>([&](auto reply) { backend.fetchAccount(reply); });
        const auto result = zoneChanges(backend);
        // It has to be an error and not an empty list of changes: an empty zone would tell the
        // caller that its notes are gone.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, ErrorCode::internalError);
    }
}

TEST_F(WebDavBackendTest, PlainHttpIsRefusedExceptOnLoopback) {
    accounts.signIn(QStringLiteral("account_1"), QUrl(QStringLiteral("http://files.example.org/dav/")), server.user, server.password);
    WebDavBackend backend(loop, accounts, WebDavBackend::Options{}, Logger(QStringLiteral("webdav"), &log));
    const auto account = await<AccountInfo>([&](auto reply) { backend.fetchAccount(reply); });
    ASSERT_TRUE(account);
    const auto result = zoneChanges(backend);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ErrorCode::serverRejectedRequest);
    EXPECT_EQ(backend.requestCount(), 0);
    EXPECT_EQ(accounts.passwordRequests(), 0) << "the password is not even asked for";
    EXPECT_TRUE(log.messages().join(u'\n').contains(QStringLiteral("https")));
    EXPECT_FALSE(log.messages().join(u'\n').contains(server.password));
}

TEST_F(WebDavBackendTest, AccountStatesMapToTheStore) {
    // One backend goes through all the states, so an answer kept from an earlier lookup would fail
    // the next case.
    WebDavBackend backend(loop, accounts);
    struct Case {
        OnlineAccountLookup::State state;
        AccountStatus expected;
    };
    const Case cases[] = {{OnlineAccountLookup::State::none, AccountStatus::noAccount},
                          {OnlineAccountLookup::State::needsAttention, AccountStatus::temporarilyUnavailable},
                          {OnlineAccountLookup::State::unknown, AccountStatus::couldNotDetermine}};
    for (const Case& c : cases) {
        accounts.setLookup(OnlineAccountLookup{c.state, std::nullopt});
        const auto account = await<AccountInfo>([&](auto reply) { backend.fetchAccount(reply); });
        ASSERT_TRUE(account);
        EXPECT_EQ(account.value().status, c.expected);
    }
    accounts.signIn(QStringLiteral("account_7"), server.filesAddress(), server.user, server.password);
    const auto available = await<AccountInfo>([&](auto reply) { backend.fetchAccount(reply); });
    // The identifier is passed on unchanged, so a caller can tell one account from another.
    EXPECT_EQ(available.value(), (AccountInfo{AccountStatus::available, QStringLiteral("account_7")}));
}

TEST_F(WebDavBackendTest, RecordFilesAreReadStrictly) {
    const RecordID id = noteRecordID(noteA);
    Record record = noteRecord(noteA, "{\"a\":1}");
    record.setField(QStringLiteral("modifiedAt"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // Encoding and decoding are static and need no server, so the file format is tested by itself
    // here.
    const auto back = WebDavBackend::decodeRecord(WebDavBackend::encodeFields(record), QStringLiteral("Note"), id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fields(), record.fields());
    // Rejected are a root that is not an object, a bare value without its type, an integer with a
    // leading zero, two types in one field, broken base64, a word as date, a date without a time
    // zone, an unknown type, and an integer beyond 64 bits: 99999999999999999999 is more than
    // 9223372036854775807.
    for (const char* bad : {"[]", "{\"v\":1}", "{\"v\":{\"integer\":\"01\"}}", "{\"v\":{\"integer\":\"1\",\"bytes\":\"\"}}",
                            "{\"p\":{\"bytes\":\"@@\"}}", "{\"d\":{\"date\":\"yesterday\"}}", "{\"d\":{\"date\":\"2026-01-02T03:04:05\"}}",
                            "{\"x\":{\"float\":\"1.5\"}}", "{\"v\":{\"integer\":\"99999999999999999999\"}}"}) {
        EXPECT_FALSE(WebDavBackend::decodeRecord(bad, QStringLiteral("Note"), id)) << bad;
    }
}

}  // namespace

namespace {

TEST_F(WebDavBackendTest, AccountChangesReachTheHandlerAndDropThePassword) {
    auto backend = device(accounts);
    int changes = 0;
    // Set after device() has signed in, so the count starts with the sign-in made further down.
    backend->setAccountChangeHandler([&] { ++changes; });
    makeZone(*backend);
    // Read after makeZone, whose request already needed the password, so that first question is
    // included in the count.
    const int asked = accounts.passwordRequests();
    // The details are the same as before. Signing in again is still a change, and the backend must
    // not go on using the password it holds.
    accounts.signIn(QStringLiteral("account_1"), server.filesAddress(), server.user, server.password);
    // qWaitFor runs the event loop, through which the notice arrives, and gives up after ten
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 10000));
    ASSERT_TRUE(zoneChanges(*backend));
    EXPECT_EQ(accounts.passwordRequests(), asked + 1) << "the password is asked for again after a change";
}

// A record that did not decode is read again once someone writes it anew.
TEST_F(WebDavBackendTest, AnUndecodableRecordIsReadAgainOnceItChanges) {
    auto backend = device(accounts);
    makeZone(*backend);
    writeFile(noteB + QStringLiteral(".json"), "{\"v\":{\"integer\":\"one\"}}");
    QTest::qWait(int(WebDavBackend::Options{}.listingReuse.count()) + 100);
    const auto first = zoneChanges(*backend);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first.value().modifications.isEmpty());
    EXPECT_EQ(first.value().unreadable, QList<RecordID>{noteRecordID(noteB)});
    QTest::qWait(int(WebDavBackend::Options{}.listingReuse.count()) + 100);
    // The file is the same as the token saw it, so there is nothing to report, and above all no
    // deletion: the note is still on the server.
    const auto unchanged = zoneChanges(*backend, first.value().token);
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(unchanged.value().modifications.isEmpty());
    EXPECT_TRUE(unchanged.value().deletions.isEmpty());

    // New content gives the file a new version, and this makes the backend read it again. The note
    // then moves from unreadable to modifications.
    writeFile(noteB + QStringLiteral(".json"), WebDavBackend::encodeFields(noteRecord(noteB, "{\"fixed\":true}")));
    QTest::qWait(int(WebDavBackend::Options{}.listingReuse.count()) + 100);
    const auto fixed = zoneChanges(*backend, unchanged.value().token);
    ASSERT_TRUE(fixed);
    EXPECT_TRUE(fixed.value().unreadable.isEmpty());
    ASSERT_EQ(fixed.value().modifications.size(), 1);
    EXPECT_EQ(fixed.value().modifications.first().bytesField(QStringLiteral("payload")), QByteArray("{\"fixed\":true}"));
}

}  // namespace
