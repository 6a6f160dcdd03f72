/*
 * Checks the Linux launcher entry in two stages: first the text made for a given executable path,
 * then the installation of that text and an icon under XDG_DATA_HOME. The installation tests point
 * that variable at a temporary folder and read back the real files, so they change process-wide
 * state for the length of one call.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/desktop_entry.h"
#include "app/instance/hand_off.h"

namespace brim {
namespace {

TEST(DesktopEntry, LaunchesTheExecutableAndOffersTheLauncherActions) {
    const QString text = desktopEntryText(QStringLiteral("/opt/my apps/brimoleta"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The path holds a space, so it must stand in double quotes or the launcher would split it
    // into two arguments.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my apps/brimoleta\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Brimoleta\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nActions=new-note;toggle-all;about;settings;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[Desktop Action new-note]\nName=Nouvelle note\n"
                                             "Exec=\"/opt/my apps/brimoleta\" --action new-note\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[Desktop Action toggle-all]\nName=Tout masquer / Tout afficher\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[Desktop Action settings]\nName=Réglages…\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[Desktop Action about]\nName=À propos de Brimoleta\n")));
    // Every action is a request the running instance understands.
    for (const char* id : {"new-note", "toggle-all", "about", "settings"})
        EXPECT_TRUE(instance::isKnownRequest(id)) << id;
}

TEST(DesktopEntry, APathWithShellCharactersCannotChangeTheCommand) {
    const QString text = desktopEntryText(QStringLiteral("/tmp/a\"b$(reboot)`x`/brimoleta"));
    // Read without the C++ escapes, the file holds two backslashes before the quote, the dollar
    // and each backtick. Reading the value as a string turns each pair into one, and the Exec
    // quoting rule then uses that one to make the character literal.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/tmp/a\\\\\"b\\\\$(reboot)\\\\`x\\\\`/brimoleta\"\n")))
        << text.toStdString();
}

TEST(DesktopEntry, InstallsTheEntryAndAnOpaqueIconUnderTheDataHome) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const auto installed = installDesktopEntry(QStringLiteral("/usr/bin/brimoleta"));
    // Unset before the assertion, because a failing ASSERT leaves the test at once and would leave
    // later tests with a data home that has been deleted.
    qunsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(installed.ok()) << installed.error().description.toStdString();

    QFile entry(home.filePath(QStringLiteral("applications/com.ovandel.brimoleta.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(entry.readAll()), desktopEntryText(QStringLiteral("/usr/bin/brimoleta")));

    QImage icon(home.filePath(QStringLiteral("icons/hicolor/256x256/apps/com.ovandel.brimoleta.png")));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(256, 256));
    // The drawn note fills the middle of the icon.
    EXPECT_EQ(icon.pixelColor(128, 140).alpha(), 255);
}

TEST(DesktopEntry, AFolderThatCannotBeMadeIsAnError) {
    QTemporaryDir home;
    // A file where the applications folder should go: tests run as root, so permissions prove nothing.
    QFile blocker(home.filePath(QStringLiteral("applications")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const auto installed = installDesktopEntry(QStringLiteral("/usr/bin/brimoleta"));
    qunsetenv("XDG_DATA_HOME");
    ASSERT_FALSE(installed.ok());
    // The description has to name the folder that could not be made, so the user can tell what
    // stands in the way.
    EXPECT_TRUE(installed.error().description.contains(QStringLiteral("applications")));
}

}  // namespace
}  // namespace brim
