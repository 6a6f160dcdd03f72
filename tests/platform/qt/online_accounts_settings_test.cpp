// Opening the online-accounts settings: the program, its argument, and no shell.
#include <gtest/gtest.h>

#include "platform/qt/online_accounts_settings.h"

namespace brim {
namespace {

// Launching and looking up programs are both passed in as functions, so nothing really starts. The
// lookup finds only the names in the row: with both desktops' programs installed GNOME's is
// chosen, and with KDE's alone the launcher is not called, which leaves the recorded program and
// arguments empty.
TEST(OnlineAccountsSettings, StartsGnomesPanelOfOnlineAccountsAndNoOther) {
    const struct {
        QStringList installed;
        const char* program;  // empty: nothing starts
    } cases[] = {
        {{"gnome-control-center", "systemsettings"}, "/usr/bin/gnome-control-center"},
        // KDE's panel keeps its accounts where synchronisation never reads them.
        {{"systemsettings", "systemsettings5"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed.join(u' ').toStdString());
        QString started;
        QStringList arguments;
        const bool opened = openOnlineAccountsSettings(
            [&](const QString& program, const QStringList& args) {
                started = program;
                arguments = args;
                // Reports a successful start, so a false result can only mean that no program was
                // chosen.
                return true;
            },
            [&](const QString& name) { return c.installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString(); });
        // A first character of '\0' marks the rows where nothing may start.
        EXPECT_EQ(opened, *c.program != '\0');
        EXPECT_EQ(started, QString::fromLatin1(c.program));
        EXPECT_EQ(arguments, *c.program ? QStringList{QStringLiteral("online-accounts")} : QStringList{});
    }
}

TEST(OnlineAccountsSettings, AProgramThatDoesNotStartIsReported) {
    int launches = 0;
    const auto launch = [&](const QString&, const QStringList&) {
        ++launches;
        return false;
    };
    EXPECT_FALSE(openOnlineAccountsSettings(launch, [](const QString& name) { return QStringLiteral("/usr/bin/") + name; }));
    // The lookup finds every name, so exactly one launch shows that a failed start is reported
    // without trying again.
    EXPECT_EQ(launches, 1);
}

}  // namespace
}  // namespace brim
