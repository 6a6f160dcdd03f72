/*
 * Checks how a program is switched on and off at login through desktop entry files in the XDG
 * autostart folders. The fixture points the XDG variables into a temporary folder, so the tests
 * work on real files without touching the user's own. Some tests go through the login item and
 * read the file it wrote; others write entries by hand and ask for the status. The user's entry
 * decides first, then the system folders in their listed order, and the first entry found settles
 * the matter. The escaping of the executable path is also tested alone, as a plain text
 * conversion.
 */
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/qt/qt_file_system.h"
#include "platform/qt/xdg_login_item.h"

namespace brim {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    // The old value is read in the initialiser list, before the body changes the variable. An
    // empty optional stands for a variable that was not set, which the destructor restores by
    // unsetting it, not by setting it to empty. Passing no value unsets the variable for the
    // object's life.
    ScopedEnv(const char* name, const std::optional<QString>& value)
        : name_(name), old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        if (value) qputenv(name, value->toLocal8Bit());
        else qunsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) qputenv(name_, *old_);
        else qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<QByteArray> old_;
};

// Starts with a slash so that it can be appended directly to a configuration folder, the user's or
// a system one.
constexpr const char* entryName = "/autostart/com.ovandel.brimoleta.desktop";

// The members depend on their order: the folder comes first, then the paths inside it, then the
// variables that use these paths, then the login item. On the way out the variables are restored
// before the folder is deleted.
class XdgLoginItemTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString home = root.path() + QStringLiteral("/home");
    QString systemHigh = root.path() + QStringLiteral("/xdg-high");
    QString systemLow = root.path() + QStringLiteral("/xdg-low");
    ScopedEnv configHome{"XDG_CONFIG_HOME", home};
    // The first folder listed is the more important one. The relative path between them must be
    // skipped without hiding the folder after it.
    ScopedEnv configDirs{"XDG_CONFIG_DIRS", systemHigh + QStringLiteral(":relative/ignored:") + systemLow};
    QtFileSystem files;
    XdgLoginItem item{files, QStringLiteral("/opt/brimoleta/bin/brimoleta")};

    QString userEntry() const { return home + QLatin1String(entryName); }
    static void write(const QString& path, const QByteArray& content) {
        // Creates the parent folders too. A test uses this to put a folder where the entry file
        // belongs.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        // A missing file and an empty one both give an empty array, so tests that need the file to
        // be absent ask QFile::exists instead.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(XdgLoginItemTest, RegisteringWritesTheUserEntryAndUnregisteringRemovesIt) {
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(item.userEntryPath(), userEntry());

    ASSERT_TRUE(item.registerLoginItem());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    const QByteArray entry = read(userEntry());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    // The line breaks on both sides make this match a whole line, not part of a longer one.
    EXPECT_THAT(entry.toStdString(), HasSubstr("\nType=Application\n"));
    EXPECT_THAT(entry.toStdString(), HasSubstr("\nExec=/opt/brimoleta/bin/brimoleta\n"));
    EXPECT_THAT(entry.toStdString(), Not(HasSubstr("Hidden")));

    ASSERT_TRUE(item.registerLoginItem());  // again: still one entry, still enabled
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);

    ASSERT_TRUE(item.unregisterLoginItem());
    EXPECT_FALSE(QFile::exists(userEntry()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(item.unregisterLoginItem());  // nothing left to remove is no failure
}

TEST_F(XdgLoginItemTest, TheExecLineQuotesAndEscapesThePath) {
    // The space and the dollar sign force quotes. The dollar sign ends up with two backslashes in
    // the file, and the percent sign is doubled.
    XdgLoginItem odd{files, QStringLiteral("/home/a b/$x/100%/brimoleta")};
    ASSERT_TRUE(odd.registerLoginItem());
    EXPECT_THAT(read(userEntry()).toStdString(), HasSubstr("\nExec=\"/home/a b/\\\\$x/100%%/brimoleta\"\n"));
}

TEST_F(XdgLoginItemTest, UserEntryDecidesByItsHiddenKey) {
    struct Case {
        const char* name;
        QByteArray content;
        LoginItemStatus status;
    };
    // An existing user entry means enabled, even an empty one. Only Hidden=true inside the
    // [Desktop Entry] group turns it off; the same line in another group or behind a # has no
    // effect.
    const Case cases[] = {
        {"plain entry", "[Desktop Entry]\nExec=x\n", LoginItemStatus::enabled},
        {"hidden", "[Desktop Entry]\nExec=x\nHidden=true\n", LoginItemStatus::notRegistered},
        {"hidden with blanks around =", "[Desktop Entry]\nHidden = true\n", LoginItemStatus::notRegistered},
        {"not hidden", "[Desktop Entry]\nHidden=false\n", LoginItemStatus::enabled},
        {"Hidden in another group", "[Desktop Entry]\nExec=x\n[Desktop Action x]\nHidden=true\n", LoginItemStatus::enabled},
        {"commented out", "[Desktop Entry]\n# Hidden=true\n", LoginItemStatus::enabled},
        {"empty file", "", LoginItemStatus::enabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(userEntry(), c.content);
        EXPECT_EQ(item.status(), c.status);
    }
}

TEST_F(XdgLoginItemTest, SystemEntryCountsUntilAUserEntryHidesIt) {
    const QString system = systemLow + QLatin1String(entryName);
    write(system, "[Desktop Entry]\nType=Application\nExec=/usr/bin/brimoleta\n");
    EXPECT_EQ(item.systemEntryPath(), system);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);

    // The system file is not the user's to delete, so unregistering writes a user entry with
    // Hidden=true over it. The checks below confirm both that entry and the untouched system file.
    ASSERT_TRUE(item.unregisterLoginItem());
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_THAT(read(userEntry()).toStdString(), HasSubstr("\nHidden=true\n"));
    EXPECT_EQ(read(system), "[Desktop Entry]\nType=Application\nExec=/usr/bin/brimoleta\n");

    // Registering replaces the hiding entry instead of adding to it, so no Hidden line is left.
    ASSERT_TRUE(item.registerLoginItem());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_THAT(read(userEntry()).toStdString(), Not(HasSubstr("Hidden")));
}

TEST_F(XdgLoginItemTest, AHiddenSystemEntryHidesTheLessImportantOnes) {
    // The entry in the lower folder would count as enabled on its own. The search must stop at the
    // hidden one and not fall through to it.
    write(systemHigh + QLatin1String(entryName), "[Desktop Entry]\nHidden=true\n");
    write(systemLow + QLatin1String(entryName), "[Desktop Entry]\nExec=x\n");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    // Nothing to hide: unregistering just removes the user's own entry.
    ASSERT_TRUE(item.registerLoginItem());
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    ASSERT_TRUE(item.unregisterLoginItem());
    EXPECT_FALSE(QFile::exists(userEntry()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
}

TEST_F(XdgLoginItemTest, FailsWhenTheAutostartFolderCannotBeCreated) {
    // A plain file at the folder's path makes creating the folder fail for every user, which
    // taking away permissions would not do for root.
    write(home + QStringLiteral("/autostart"), "a file where the folder should be");

    const auto registered = item.registerLoginItem();
    ASSERT_FALSE(registered);
    EXPECT_THAT(registered.error().description.toStdString(), HasSubstr("autostart"));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    // Hiding a system entry needs the folder too.
    write(systemLow + QLatin1String(entryName), "[Desktop Entry]\nExec=x\n");
    EXPECT_FALSE(item.unregisterLoginItem());
    // The hiding entry could not be written, so the system entry still counts. The failed call
    // must not be reported as if it had worked.
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST_F(XdgLoginItemTest, FailsWhenTheUserEntryCannotBeRemoved) {
    // Makes the entry's path a folder with a file inside, which cannot be removed as a file, nor
    // as an empty folder.
    write(userEntry() + QStringLiteral("/inside"), "a folder in place of the entry");
    const auto unregistered = item.unregisterLoginItem();
    ASSERT_FALSE(unregistered);
    EXPECT_FALSE(unregistered.error().description.isEmpty());
}

TEST_F(XdgLoginItemTest, RefusesARelativeExecutablePath) {
    XdgLoginItem relative{files, QStringLiteral("brimoleta")};
    const auto registered = relative.registerLoginItem();
    ASSERT_FALSE(registered);
    EXPECT_FALSE(registered.error().description.isEmpty());
    // The path is refused before anything is written, so no unusable entry stays behind.
    EXPECT_FALSE(QFile::exists(userEntry()));
}

TEST_F(XdgLoginItemTest, ConfigHomeFallsBackToDotConfig) {
    ScopedEnv fakeHome{"HOME", root.path()};
    // An unset variable and a relative path are treated alike: both lead to .config under HOME.
    for (const std::optional<QString>& value : {std::optional<QString>(), std::optional(QStringLiteral("relative/config"))}) {
        ScopedEnv unset{"XDG_CONFIG_HOME", value};
        // The item was built while the variable still held the fixture's folder, so this also
        // shows that the path is worked out on each call and not stored at construction.
        EXPECT_EQ(item.userEntryPath(), root.path() + QStringLiteral("/.config") + QLatin1String(entryName));
    }
}

TEST(XdgExecArgumentTest, EscapesByTheDesktopEntryRules) {
    struct Case {
        QString path;
        QString exec;
    };
    // Quotes appear only when a character needs them: a space or a dollar sign does, é and % do
    // not. Escaping inside quotes happens twice, once for the quoted argument and once for the
    // file's string value, so one backslash becomes two and then four. A line break needs only the
    // second step and becomes a backslash and n. An empty path becomes a pair of quotes, so the
    // argument does not vanish.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/brimoleta"), QStringLiteral("/usr/bin/brimoleta")},
        {QStringLiteral("/opt/My Apps/brimoleta"), QStringLiteral("\"/opt/My Apps/brimoleta\"")},
        {QStringLiteral("/opt/100%/brimoleta"), QStringLiteral("/opt/100%%/brimoleta")},
        {QStringLiteral("/opt/$HOME/b"), QStringLiteral("\"/opt/\\\\$HOME/b\"")},
        {QStringLiteral("/opt/a\"b"), QStringLiteral("\"/opt/a\\\\\"b\"")},
        {QStringLiteral("/opt/a`b"), QStringLiteral("\"/opt/a\\\\`b\"")},
        {QStringLiteral("/opt/a\\b"), QStringLiteral("\"/opt/a\\\\\\\\b\"")},
        {QStringLiteral("/opt/a;rm -rf b"), QStringLiteral("\"/opt/a;rm -rf b\"")},
        {QStringLiteral("/opt/it's"), QStringLiteral("\"/opt/it's\"")},
        {QStringLiteral("/opt/a\nb"), QStringLiteral("\"/opt/a\\nb\"")},
        {QStringLiteral("/opt/a\tb"), QStringLiteral("\"/opt/a\\tb\"")},
        {QStringLiteral("/opt/é/ü"), QStringLiteral("/opt/é/ü")},
        {QString(), QStringLiteral("\"\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(XdgLoginItem::execArgument(c.path), c.exec);
    }
}

}  // namespace
}  // namespace brim
