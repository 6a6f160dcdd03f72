// The WebDAV backend over https against real servers (lighttpd with mod_openssl, Apache with
// mod_ssl; support/dav_servers.sh), whose certificates come from a throw-away authority:
// - a certificate that is expired, issued for another name, or signed by an authority that is not
//   trusted is refused before anything is sent: each call fails with serverRejectedRequest after
//   one attempt, one French log line says why, and the server's own log shows that no request,
//   and so no password, reached it;
// - the backend trusts the system's store only, unless it is given more authorities;
// - an https address where the server speaks plain http is refused the same way;
// - connections are kept between requests over TLS as over plain http.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include "platform/qt/qt_main_loop.h"
#include "support/fake_online_accounts.h"
#include "support/record_store_support.h"
#include "support/recording_log.h"
#include "support/webdav_server.h"
#include "sync/records/webdav_backend.h"

using namespace brim;
using namespace brim::records;
using brim::test::noteRecord;
using Kind = brim::test::WebDavServer::Kind;
using Certificate = brim::test::WebDavServer::Certificate;

namespace {

const QString noteA = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A");

// The lines of a server's access log for the user's files: what reached the server. The server is
// stopped first, so that it writes what it holds back.
QStringList requestsToFiles(test::WebDavServer& server) {
    server.stop();
    return server.accessLog().split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral(" /remote.php/webdav/"));
}

class OverHttps : public ::testing::TestWithParam<Kind> {
protected:
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "backend log:\n%s\n", qPrintable(log.messages().join(u'\n')));
    }

    // A computer of the server's user; `authority` is trusted besides the system's store.
    struct Device {
        std::unique_ptr<test::FakeOnlineAccounts> accounts;
        std::unique_ptr<WebDavBackend> backend;
    };
    Device device(const QUrl& address, const test::WebDavServer& server, QList<QSslCertificate> authority) {
        Device made{std::make_unique<test::FakeOnlineAccounts>(loop), nullptr};
        made.accounts->signIn(QStringLiteral("account_1"), address, server.user, server.password);
        WebDavBackend::Options options;
        options.extraAuthorities = std::move(authority);
        made.backend = std::make_unique<WebDavBackend>(loop, *made.accounts, options, Logger(QStringLiteral("webdav"), &log));
        const auto account = test::awaitAnswer<AccountInfo>([&](auto reply) { made.backend->fetchAccount(reply); });
        EXPECT_TRUE(account && account.value().status == AccountStatus::available);
        return made;
    }

    QtMainLoop loop;
    test::RecordingLogSink log;
};

TEST_P(OverHttps, ARefusedCertificateGetsNothingAndTheLogSaysWhy) {
    struct Case {
        Certificate certificate;
        bool trustAuthority;  // the test's authority given to the backend
        const char* reason;   // in the log line; none: the certificate is accepted
    };
    const Case cases[] = {
        {Certificate::trusted, true, nullptr},
        {Certificate::expired, true, "son certificat a expiré le 1 février 2020"},
        {Certificate::otherHost, true, "son certificat est établi pour files.example.org, pas pour 127.0.0.1"},
        {Certificate::unknownAuthority, true,
         "son certificat, émis par « Another authority », n'est pas signé par une autorité de confiance de ce système"},
        // The system's store alone does not hold the test's authority.
        {Certificate::trusted, false,
         "son certificat, émis par « Brimoleta test authority », n'est pas signé par une autorité de confiance de ce système"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::WebDavServer::nameOf(c.certificate).toStdString() + (c.trustAuthority ? "" : ", system store only"));
        log.lines.clear();
        test::WebDavServer server(GetParam(), c.certificate);
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        ASSERT_EQ(server.filesAddress().scheme(), QStringLiteral("https"));
        Device computer = device(server.filesAddress(), server, c.trustAuthority ? server.authority() : QList<QSslCertificate>{});

        const auto made = test::awaitAnswer<ZoneModifyResults>([&](auto reply) { computer.backend->modifyZones({test::notesZone}, {}, reply); });
        const auto saved = test::awaitAnswer<RecordModifyResults>([&](auto reply) { computer.backend->modifyRecords({noteRecord(noteA)}, {}, reply); });
        const auto fetched = test::awaitAnswer<ZoneChanges>([&](auto reply) { computer.backend->fetchZoneChanges(test::notesZone, std::nullopt, reply); });

        if (!c.reason) {
            // The control: the same server with a certificate it may show is used, and its log
            // shows the user's requests.
            ASSERT_TRUE(made && made.value().saves.at(0).ok());
            ASSERT_TRUE(saved && saved.value().saves.at(0).ok());
            ASSERT_TRUE(fetched) << fetched.error().description().toStdString();
            EXPECT_EQ(fetched.value().modifications.size(), 1);
            EXPECT_FALSE(requestsToFiles(server).filter(QStringLiteral(" alice ")).isEmpty()) << server.accessLog().toStdString();
            continue;
        }
        const auto codeOf = [](const auto& result) { return result ? std::optional<ErrorCode>() : std::optional(result.error().code); };
        ASSERT_TRUE(made);  // the zone's failure is the item's
        EXPECT_EQ(made.value().saves.at(0).ok() ? std::nullopt : std::optional(made.value().saves.at(0).error().code), ErrorCode::serverRejectedRequest);
        EXPECT_EQ(codeOf(saved), ErrorCode::serverRejectedRequest);
        EXPECT_EQ(codeOf(fetched), ErrorCode::serverRejectedRequest);

        // One attempt for each call, each with its line: no retry behind the caller's back.
        EXPECT_EQ(computer.backend->requestCount(), 3);
        const QString expected = QStringLiteral("Connexion chiffrée au serveur 127.0.0.1:%1 refusée : %2. Rien n'est envoyé à ce serveur, ni le mot de passe ni les notes.")
                                     .arg(server.port())
                                     .arg(QString::fromUtf8(c.reason));
        EXPECT_EQ(log.messages().filter(QStringLiteral("Connexion chiffrée")), QStringList(3, expected)) << log.messages().join(u'\n').toStdString();

        // Nothing reached the server: no request, so no Authorization header, and no file.
        EXPECT_TRUE(requestsToFiles(server).isEmpty()) << server.accessLog().toStdString();
        EXPECT_FALSE(QDir(server.files() + QStringLiteral("/Brimoleta")).exists());
        EXPECT_FALSE(log.messages().join(u'\n').contains(server.password));
    }
}

// An https address where the server answers in plain http: no encryption could be agreed, and
// the request is refused before anything is sent.
TEST_P(OverHttps, AServerThatDoesNotSpeakTlsIsRefused) {
    test::WebDavServer server(GetParam());
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    QUrl address = server.filesAddress();
    address.setScheme(QStringLiteral("https"));
    Device computer = device(address, server, {});

    const auto fetched = test::awaitAnswer<ZoneChanges>([&](auto reply) { computer.backend->fetchZoneChanges(test::notesZone, std::nullopt, reply); });
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().code, ErrorCode::serverRejectedRequest);
    const QStringList lines = log.messages().filter(QStringLiteral("Connexion chiffrée"));
    ASSERT_EQ(lines.size(), 1) << log.messages().join(u'\n').toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("la négociation du chiffrement a échoué"))) << lines.first().toStdString();
    EXPECT_TRUE(requestsToFiles(server).isEmpty()) << server.accessLog().toStdString();
}

// Many notes sent and read again over TLS go through a few kept connections (the access log
// gives each request its client's port), as over plain http.
TEST_P(OverHttps, ConnectionsAreKeptBetweenRequests) {
    test::WebDavServer server(GetParam(), Certificate::trusted);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    Device computer = device(server.filesAddress(), server, server.authority());
    const auto made = test::awaitAnswer<ZoneModifyResults>([&](auto reply) { computer.backend->modifyZones({test::notesZone}, {}, reply); });
    ASSERT_TRUE(made && made.value().saves.at(0).ok());
    QList<Record> notes;
    for (int i = 0; i < 60; ++i) notes.append(noteRecord(QStringLiteral("0A1B2C3D-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0')), "{\"n\":" + QByteArray::number(i) + '}'));
    const auto saved = test::awaitAnswer<RecordModifyResults>([&](auto reply) { computer.backend->modifyRecords(notes, {}, reply); }, 60000);
    ASSERT_TRUE(saved);
    for (const auto& result : saved.value().saves) ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    Device other = device(server.filesAddress(), server, server.authority());
    const auto fetched = test::awaitAnswer<ZoneChanges>([&](auto reply) { other.backend->fetchZoneChanges(test::notesZone, std::nullopt, reply); }, 60000);
    ASSERT_TRUE(fetched) << fetched.error().description().toStdString();
    EXPECT_EQ(fetched.value().modifications.size(), 60);

    const QStringList requests = requestsToFiles(server).filter(QStringLiteral(" alice 2"));
    QSet<QString> connections;
    for (const QString& line : requests) connections.insert(line.split(u' ').value(5));
    ASSERT_GE(requests.size(), 120) << server.accessLog().toStdString();
    std::printf("%lld requests over %lld connections\n", qint64(requests.size()), qint64(connections.size()));
    // Six requests at a time, a new connection after any answer that is not a success (the
    // probe's two refusals) and one for each computer: a few dozen requests a connection.
    EXPECT_LE(connections.size(), 20) << requests.size() << " requests over " << connections.size() << " connections\n"
                                      << server.accessLog().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, OverHttps, ::testing::Values(Kind::lighttpd, Kind::apache),
                         [](const auto& info) { return test::WebDavServer::nameOf(info.param).toStdString(); });

}  // namespace
