// The account from the online-accounts service, against a stand-in of the service on a private bus.
#include <gtest/gtest.h>

#include <QTest>

#include "platform/qt/goa_online_accounts.h"
#include "support/fake_goa_service.h"
#include "support/private_bus.h"

namespace brim {
namespace {

using State = OnlineAccountLookup::State;
using Account = test::FakeGoaService::Account;

class GoaOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.start()) GTEST_SKIP() << bus_.error().toStdString();
        service_ = bus_.connect(QStringLiteral("brim-goa"));
        client_ = bus_.connect(QStringLiteral("brim-goa-client"));
        ASSERT_TRUE(service_.isConnected() && client_.isConnected());
    }

    OnlineAccountLookup lookUp(GoaOnlineAccounts& source) {
        std::optional<OnlineAccountLookup> answer;
        source.lookUp([&](OnlineAccountLookup lookup) { answer = std::move(lookup); });
        EXPECT_FALSE(answer) << "answered inside the call";
        // The limit only keeps a failing test from hanging.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
        return answer.value_or(OnlineAccountLookup{});
    }

    std::optional<QString> password(GoaOnlineAccounts& source, const QString& id) {
        bool answered = false;
        std::optional<QString> secret;
        source.password(id, [&](std::optional<QString> value) {
            secret = std::move(value);
            answered = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        return secret;
    }

    static Account nextcloud(const QString& id) {
        return Account{id, QStringLiteral("owncloud"), QStringLiteral("alice"), QStringLiteral("https://cloud.example.org/"),
                       QStringLiteral("s3cret"), false, false};
    }

    test::PrivateBus bus_;
    QDBusConnection service_{QString()};
    QDBusConnection client_{QString()};
};

TEST_F(GoaOnTheBus, WithoutTheServiceTheStateIsUnknown) {
    GoaOnlineAccounts source(client_);
    EXPECT_EQ(lookUp(source).state, State::unknown);
}

TEST_F(GoaOnTheBus, TheAccountIsAFilesServerWithFilesOn) {
    struct Case {
        const char* what;
        QList<Account> accounts;
        State expected;
        QString id;
    };
    Account google = nextcloud(QStringLiteral("account_1"));
    google.providerType = QStringLiteral("google");
    Account filesOff = nextcloud(QStringLiteral("account_2"));
    filesOff.filesDisabled = true;
    Account noFiles = nextcloud(QStringLiteral("account_3"));
    noFiles.serverUri.clear();
    Account attention = nextcloud(QStringLiteral("account_4"));
    attention.attentionNeeded = true;
    Account nextcloudType = nextcloud(QStringLiteral("account_5"));
    nextcloudType.providerType = QStringLiteral("nextcloud");
    const Case cases[] = {
        {"no account at all", {}, State::none, {}},
        {"another provider, files off, no files service", {google, filesOff, noFiles}, State::none, {}},
        {"one that needs attention", {attention}, State::needsAttention, {}},
        {"a usable one wins over one that needs attention", {attention, nextcloudType}, State::available, QStringLiteral("account_5")},
        {"ownCloud", {nextcloud(QStringLiteral("account_9"))}, State::available, QStringLiteral("account_9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("brim-goa-%1").arg(qHash(QString::fromLatin1(c.what)));
        QDBusConnection connection = bus_.connect(name);
        auto service = std::make_unique<test::FakeGoaService>(connection);
        ASSERT_TRUE(service->publish());
        for (const Account& account : c.accounts) service->put(account);
        GoaOnlineAccounts source(client_);
        const OnlineAccountLookup lookup = lookUp(source);
        EXPECT_EQ(lookup.state, c.expected);
        EXPECT_EQ(lookup.account ? lookup.account->id : QString(), c.id);
        service.reset();
        QDBusConnection::disconnectFromBus(name);
    }
}

TEST_F(GoaOnTheBus, TheAvailableAccountCarriesItsAddressUserAndPassword) {
    test::FakeGoaService service(service_);
    ASSERT_TRUE(service.publish());
    service.put(nextcloud(QStringLiteral("account_1")));
    GoaOnlineAccounts source(client_);
    const OnlineAccountLookup lookup = lookUp(source);
    ASSERT_EQ(lookup.state, State::available);
    EXPECT_EQ(lookup.account->filesAddress, QUrl(QStringLiteral("https://cloud.example.org/remote.php/webdav/")));
    EXPECT_EQ(lookup.account->userName, QStringLiteral("alice"));
    EXPECT_EQ(password(source, QStringLiteral("account_1")), QStringLiteral("s3cret"));
    EXPECT_EQ(password(source, QStringLiteral("account_404")), std::nullopt);
}

// The daemon publishes the file manager's WebDAV schemes; a server given without its final slash
// comes out with the port run into the path, which is mended.
TEST(GoaFilesAddress, DaemonSchemesBecomeHttpAndHttps) {
    const struct {
        const char* uri;
        const char* expected;  // empty: not usable
    } cases[] = {
        {"davs://cloud.example.org/remote.php/webdav/", "https://cloud.example.org/remote.php/webdav/"},
        {"dav://127.0.0.1:8080/remote.php/webdav/", "http://127.0.0.1:8080/remote.php/webdav/"},
        {"DAVS://cloud.example.org:8443/nc/remote.php/webdav/", "https://cloud.example.org:8443/nc/remote.php/webdav/"},
        {"dav://127.0.0.1:8080remote.php/webdav/", "http://127.0.0.1:8080/remote.php/webdav/"},
        {"https://cloud.example.org/remote.php/dav/files/alice/", "https://cloud.example.org/remote.php/dav/files/alice/"},
        {"davs://alice:s3cret@cloud.example.org/remote.php/webdav/", "https://cloud.example.org/remote.php/webdav/"},
        {"ftp://cloud.example.org/", ""},
        {"smb://cloud.example.org/share/", ""},
        {"dav:///remote.php/webdav/", ""},
        {"remote.php/webdav/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto address = GoaOnlineAccounts::filesAddressOf(QString::fromLatin1(c.uri));
        EXPECT_EQ(address ? address->toString() : QString(), QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(test::FakeGoaService::filesUriOf(QStringLiteral("http://127.0.0.1:8080/")), QStringLiteral("dav://127.0.0.1:8080/remote.php/webdav/"));
    EXPECT_EQ(test::FakeGoaService::filesUriOf(QStringLiteral("https://cloud.example.org/")), QStringLiteral("davs://cloud.example.org/remote.php/webdav/"));
}

TEST_F(GoaOnTheBus, AddedRemovedAndChangedAccountsAreChanges) {
    test::FakeGoaService service(service_);
    ASSERT_TRUE(service.publish());
    GoaOnlineAccounts source(client_);
    int changes = 0;
    source.setChangeHandler([&] { ++changes; });
    lookUp(source);

    Account account = nextcloud(QStringLiteral("account_1"));
    service.put(account);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 1; }, 10000)) << "added";
    account.attentionNeeded = true;
    service.put(account);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 2; }, 10000)) << "changed";
    EXPECT_EQ(lookUp(source).state, State::needsAttention);
    service.remove(account.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 3; }, 10000)) << "removed";
    EXPECT_EQ(lookUp(source).state, State::none);
}

TEST_F(GoaOnTheBus, SignalsFromAnotherSenderAreNoChange) {
    test::FakeGoaService service(service_);
    ASSERT_TRUE(service.publish());
    QDBusConnection impostor = bus_.connect(QStringLiteral("brim-goa-impostor"));
    test::FakeGoaService fake(impostor);  // not published: its signals come from another name
    GoaOnlineAccounts source(client_);
    int changes = 0;
    source.setChangeHandler([&] { ++changes; });
    lookUp(source);
    fake.put(nextcloud(QStringLiteral("account_6")));
    service.put(nextcloud(QStringLiteral("account_7")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes >= 1; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace brim
