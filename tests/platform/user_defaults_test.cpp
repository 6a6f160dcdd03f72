/*
 * Tests a key-value settings store in two forms, an in-memory fake and one backed by INI files. A
 * typed contract suite runs the same checks on both, so code tested with the fake can rely on the
 * same behaviour from the real store. The remaining tests look at the files themselves: where they
 * are, what they contain, and what happens when they cannot be used. Every test that opens a real
 * store first redirects XDG_CONFIG_HOME to a temporary folder, so that no actual settings are
 * touched.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "platform/qt/qt_user_defaults.h"
#include "support/fake_user_defaults.h"
#include "support/recording_log.h"

using brim::QtUserDefaults;
using brim::UserDefaults;
using brim::UserDefaultsError;
using brim::test::FakeUserDefaults;
using brim::test::RecordingLogSink;

namespace {

// Points XDG_CONFIG_HOME at a fresh temporary folder for the life of the object.
class TemporaryConfigHome {
public:
    // The flag is kept apart from the value because qgetenv returns an empty array both for an
    // unset variable and for an empty one.
    TemporaryConfigHome() : previous_(qgetenv("XDG_CONFIG_HOME")), hadPrevious_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    }
    // The variable is restored before dir_ is destroyed and its folder deleted, as members go
    // after this body has run.
    ~TemporaryConfigHome() {
        if (hadPrevious_) qputenv("XDG_CONFIG_HOME", previous_);
        else qunsetenv("XDG_CONFIG_HOME");
    }
    QString path() const { return dir_.path(); }
    // Gives just the path and creates nothing; tests rely on that to check whether a store has
    // made the folder.
    QString brimoleta() const { return dir_.path() + QStringLiteral("/brimoleta"); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// A file that cannot be opened reads as empty, so a check that something is absent also passes
// when there is no file.
QByteArray fileContents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first. A failed ASSERT leaves only this helper, and the calling test
// goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What every backend must do: the fake and the INI files behave alike.
struct FakeBackend {
    std::unique_ptr<UserDefaults> open() { return std::make_unique<FakeUserDefaults>(); }
};

// Holds the redirected folder for as long as the backend lives, so it is in place before open() is
// called.
struct IniBackend {
    TemporaryConfigHome home;
    std::unique_ptr<UserDefaults> open() {
        auto opened = QtUserDefaults::suite(QStringLiteral("contract"));
        EXPECT_TRUE(opened.ok());
        // Reports failure with EXPECT because ASSERT is not allowed in a function that returns a
        // value.
        return opened.ok() ? std::move(opened).value() : nullptr;
    }
};

template <typename Backend>
class UserDefaultsContract : public ::testing::Test {
protected:
    // Must stay above defaults: the store is opened through the backend, and in reverse order it
    // is closed before the temporary folder disappears.
    Backend backend;
    std::unique_ptr<UserDefaults> defaults = backend.open();
};

using Backends = ::testing::Types<FakeBackend, IniBackend>;
TYPED_TEST_SUITE(UserDefaultsContract, Backends);

const QString key = QStringLiteral("settings.hotKey.newNote");

}  // namespace

TYPED_TEST(UserDefaultsContract, MissingKeyIsToldApartFromStoredValues) {
    // The fixture is a template, so its members are reachable only through this->.
    UserDefaults& d = *this->defaults;
    EXPECT_FALSE(d.contains(key));
    // boolValue keeps a missing key apart from a stored false, while boolean folds both into
    // false.
    EXPECT_EQ(d.boolValue(key), std::nullopt);
    EXPECT_FALSE(d.boolean(key));
    EXPECT_EQ(d.data(key), std::nullopt);

    d.setBool(key, false);
    EXPECT_TRUE(d.contains(key));
    EXPECT_EQ(d.boolValue(key), false);
    EXPECT_EQ(d.data(key), std::nullopt) << "a Boolean is no data value";

    d.remove(key);
    EXPECT_FALSE(d.contains(key));
    EXPECT_EQ(d.boolValue(key), std::nullopt);
}

TYPED_TEST(UserDefaultsContract, DataRoundTripsAndEmptyDataIsPresent) {
    UserDefaults& d = *this->defaults;
    const QByteArray json = QByteArrayLiteral("{\"keyCode\":45,\"carbonModifiers\":6144,\"keyLabel\":\"N\"}");
    // Holds bytes that have a meaning in INI files, such as a line break, an equals sign, a quote
    // and brackets. The length is given because the text starts with a zero byte, where a plain
    // conversion from a C string would stop.
    const QByteArray binary("\0\xff\n=\"[x]", 9);
    for (const QByteArray& value : {json, binary, QByteArray(""), QByteArray()}) {
        d.setData(key, value);
        const auto read = d.data(key);
        ASSERT_TRUE(read.has_value()) << value.toHex().constData();
        EXPECT_EQ(*read, value);
        // Even a null array comes back as empty but not null: the key exists, and its value just
        // has no bytes.
        EXPECT_FALSE(read->isNull());
        EXPECT_EQ(d.boolValue(key), false) << "data reads as false";
    }
}

// A key holds one value of one kind, so storing a Boolean makes the earlier data unreadable as
// data.
TYPED_TEST(UserDefaultsContract, BooleansRoundTripAndReplaceData) {
    UserDefaults& d = *this->defaults;
    d.setData(key, QByteArrayLiteral("x"));
    d.setBool(key, true);
    EXPECT_EQ(d.boolValue(key), true);
    EXPECT_EQ(d.data(key), std::nullopt);
    d.setBool(key, false);
    EXPECT_EQ(d.boolValue(key), false);
}

TEST(UserDefaults, BooleanReadingOfOtherKinds) {
    // Text counts as true when it starts with y or t in either case, or is a number other than
    // zero; blanks, a sign and leading zeros may come first, so "  007" is true and "000" is
    // false. Numbers are compared with zero without rounding, hence 0.5 is true. Byte arrays and
    // lists are false whatever they contain.
    const struct {
        QVariant value;
        bool expected;
    } cases[] = {
        {QVariant(true), true},
        {QVariant(false), false},
        {QVariant(QStringLiteral("true")), true},
        {QVariant(QStringLiteral("YES")), true},
        {QVariant(QStringLiteral("y")), true},
        {QVariant(QStringLiteral("T")), true},
        {QVariant(QStringLiteral("1")), true},
        {QVariant(QStringLiteral("  007")), true},
        {QVariant(QStringLiteral("-2")), true},
        {QVariant(QStringLiteral("false")), false},
        {QVariant(QStringLiteral("no")), false},
        {QVariant(QStringLiteral("0")), false},
        {QVariant(QStringLiteral("000")), false},
        {QVariant(QStringLiteral("")), false},
        {QVariant(QStringLiteral("oui")), false},
        {QVariant(0), false},
        {QVariant(3), true},
        {QVariant(0.5), true},
        {QVariant(QByteArrayLiteral("true")), false},
        {QVariant(QStringList{QStringLiteral("true")}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserDefaults::booleanReading(c.value), c.expected) << c.value.toString().toStdString();
    }
}

// The fake notes a write even when the value stays the same, so tests can detect needless writes
// and not just wrong results.
TEST(FakeUserDefaults, RecordsEveryWriteIncludingUnchangedOnes) {
    FakeUserDefaults d;
    d.setBool(QStringLiteral("settings.showInDock"), true);
    d.setBool(QStringLiteral("settings.showInDock"), true);
    d.remove(QStringLiteral("settings.showInDock"));
    EXPECT_EQ(d.writes, (QStringList{QStringLiteral("set settings.showInDock"), QStringLiteral("set settings.showInDock"),
                                     QStringLiteral("remove settings.showInDock")}));
}

// Stores are locals of the test bodies, so they are gone before the log they report to and the
// folder they write in.
class QtUserDefaultsTest : public ::testing::Test {
protected:
    TemporaryConfigHome home;
    RecordingLogSink log;
};

TEST_F(QtUserDefaultsTest, WritesReachTheIniFileBeforeReturning) {
    auto defaults = QtUserDefaults::standard(&log);
    EXPECT_EQ(defaults->fileName(), home.brimoleta() + QStringLiteral("/brimoleta.conf"));
    defaults->setBool(QStringLiteral("settings.iCloudSync"), true);
    defaults->setData(QStringLiteral("settings.hotKey.toggleAll"), QByteArray());

    // Read while the store is still open, so the values cannot have got here through a final flush
    // in its destructor.
    const QByteArray onDisk = fileContents(defaults->fileName());
    EXPECT_TRUE(onDisk.contains("settings.iCloudSync=true")) << onDisk.constData();
    EXPECT_TRUE(onDisk.contains("settings.hotKey.toggleAll=@ByteArray()")) << onDisk.constData();
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(QtUserDefaultsTest, ReadsAFileWrittenByHand) {
    // QSettings keeps keys without a group under [General], and a dot in a key does not form a
    // group. The doubled escapes leave \" in the file, which QSettings turns back into a plain
    // quote inside the quoted value.
    writeFile(home.brimoleta() + QStringLiteral("/brimoleta.conf"),
              "[General]\n"
              "settings.showInDock=yes\n"
              "settings.hideInFullScreen=0\n"
              "settings.hotKey.newNote=\"@ByteArray({\\\"keyCode\\\":45})\"\n"
              "settings.hotKey.toggleAll=@ByteArray()\n"
              "settings.text=hello\n");
    auto d = QtUserDefaults::standard(&log);
    EXPECT_EQ(d->boolValue(QStringLiteral("settings.showInDock")), true);
    EXPECT_EQ(d->boolValue(QStringLiteral("settings.hideInFullScreen")), false);
    EXPECT_EQ(d->data(QStringLiteral("settings.hotKey.newNote")), QByteArrayLiteral("{\"keyCode\":45}"));
    EXPECT_EQ(d->data(QStringLiteral("settings.hotKey.toggleAll")), QByteArray(""));
    EXPECT_EQ(d->data(QStringLiteral("settings.text")), std::nullopt) << "a text is no data value";
    EXPECT_EQ(d->boolValue(QStringLiteral("settings.excludeFromCapture")), std::nullopt);
}

// Values are checked in both directions: the suite does not see the standard store's key, and the
// standard store does not see the suite's. There is no fallback from one to the other.
TEST_F(QtUserDefaultsTest, SuiteIsAStoreOfItsOwn) {
    auto standard = QtUserDefaults::standard(&log);
    standard->setBool(QStringLiteral("settings.showInDock"), true);
    auto suite = QtUserDefaults::suite(QStringLiteral("brimoleta-hote-tests"), &log);
    ASSERT_TRUE(suite.ok());
    EXPECT_EQ(suite.value()->fileName(), home.brimoleta() + QStringLiteral("/brimoleta-hote-tests.conf"));
    EXPECT_FALSE(suite.value()->contains(QStringLiteral("settings.showInDock")));
    suite.value()->setBool(QStringLiteral("settings.hasLaunchedBefore"), true);
    EXPECT_FALSE(standard->contains(QStringLiteral("settings.hasLaunchedBefore")));
    EXPECT_FALSE(fileContents(standard->fileName()).contains("hasLaunchedBefore"));
}

TEST_F(QtUserDefaultsTest, SuiteWithABadNameIsRefused) {
    // A name becomes a file name, so separators and a leading dot are refused. The last one,
    // brimoleta, would lead to brimoleta.conf, the standard store's own file.
    for (const QString& name : {QString(), QStringLiteral("../brimoleta"), QStringLiteral("a/b"), QStringLiteral(".hidden"),
                                QStringLiteral("brimoleta")}) {
        const auto opened = QtUserDefaults::suite(name, &log);
        ASSERT_FALSE(opened.ok()) << name.toStdString();
        EXPECT_EQ(opened.error().code, UserDefaultsError::Code::invalidName) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(home.brimoleta())) << "a refused suite touches nothing";
}

// Root ignores file permissions, so the failures are made with files standing where folders
// should be, and the other way round.
TEST_F(QtUserDefaultsTest, SuiteThatCannotBeUsedFailsInsteadOfFallingBack) {
    const QString suitePath = home.brimoleta() + QStringLiteral("/brimoleta-hote-tests.conf");
    // The first two cases block the folder or the file itself, which gives cannotOpen. In the
    // third the file opens but its content cannot be parsed, and that has a code of its own.
    const struct {
        const char* what;
        std::function<void()> prepare;
        UserDefaultsError::Code expected;
    } cases[] = {
        {"folder is a file", [&] { writeFile(home.brimoleta(), "x"); }, UserDefaultsError::Code::cannotOpen},
        {"file is a folder", [&] { QDir().mkpath(suitePath); }, UserDefaultsError::Code::cannotOpen},
        {"file is no settings file", [&] { writeFile(suitePath, "[General\n\xff\xfe=\x01@ByteArray(\n"); }, UserDefaultsError::Code::unreadable},
    };
    for (const auto& c : cases) {
        // Both calls are needed between cases: the path may be a folder or, after the first case,
        // a plain file, and each call removes one kind.
        QDir(home.brimoleta()).removeRecursively();
        QFile::remove(home.brimoleta());
        c.prepare();
        const auto opened = QtUserDefaults::suite(QStringLiteral("brimoleta-hote-tests"), &log);
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.error().code, c.expected) << c.what;
        EXPECT_FALSE(opened.error().description.isEmpty());
        // The standard file must not appear, which would mean that the suite had quietly used the
        // standard store instead.
        EXPECT_FALSE(QFileInfo::exists(home.brimoleta() + QStringLiteral("/brimoleta.conf"))) << c.what;
    }
}

// Unlike a suite, the standard store is handed out even when its file cannot be used. Values then
// live in memory for this run, and the log is the sign that they will not be kept.
TEST_F(QtUserDefaultsTest, StandardStoreThatCannotBeWrittenKeepsValuesForThisRunAndLogs) {
    writeFile(home.brimoleta(), "a file where the folder should be");
    auto d = QtUserDefaults::standard(&log);
    // Has to stop the test on an empty list, because front() needs at least one entry.
    ASSERT_FALSE(log.lines.isEmpty());
    EXPECT_EQ(log.lines.front().category, QStringLiteral("defaults"));
    EXPECT_EQ(log.lines.front().level, brim::LogLevel::error);

    // Clears what opening logged, so the count below belongs to the one write alone.
    log.lines.clear();
    d->setBool(QStringLiteral("settings.showInDock"), true);
    EXPECT_EQ(d->boolValue(QStringLiteral("settings.showInDock")), true);
    EXPECT_EQ(log.lines.size(), 1) << "a failed write is logged";
}
