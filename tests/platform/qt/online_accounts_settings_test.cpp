// Opening the online-accounts settings: the program, its argument, and no shell.
#include <gtest/gtest.h>

#include "platform/qt/online_accounts_settings.h"

namespace brim {
namespace {

TEST(OnlineAccountsSettings, StartsTheControlCentreOnItsOnlineAccountsPanel) {
    QString started;
    QStringList arguments;
    const bool opened = openOnlineAccountsSettings(
        [&](const QString& program, const QStringList& args) {
            started = program;
            arguments = args;
            return true;
        },
        [](const QString& name) { return QStringLiteral("/usr/bin/") + name; });
    EXPECT_TRUE(opened);
    EXPECT_EQ(started, QStringLiteral("/usr/bin/gnome-control-center"));
    EXPECT_EQ(arguments, QStringList{QStringLiteral("online-accounts")});
}

TEST(OnlineAccountsSettings, NothingHappensWhenTheProgramIsMissingOrDoesNotStart) {
    int launches = 0;
    const auto launch = [&](const QString&, const QStringList&) {
        ++launches;
        return false;
    };
    EXPECT_FALSE(openOnlineAccountsSettings(launch, [](const QString&) { return QString(); }));
    EXPECT_EQ(launches, 0);
    EXPECT_FALSE(openOnlineAccountsSettings(launch, [](const QString& name) { return QStringLiteral("/usr/bin/") + name; }));
    EXPECT_EQ(launches, 1);
}

}  // namespace
}  // namespace brim
