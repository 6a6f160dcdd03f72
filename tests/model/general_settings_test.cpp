/*
 * Checks how Settings takes its start values from a key-value store and writes assignments back to
 * it. The tests build a Settings over a FakeUserDefaults, then compare what the getters return
 * with the store's values and with its log of writes. Reading must leave the store untouched,
 * while a setter stores first and notifies observers afterwards. A second Settings built on the
 * same store plays the part of a restarted program.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <optional>
#include <vector>

#include "model/general_settings.h"
#include "support/fake_user_defaults.h"
#include "support/qstring_printer.h"
#include "tracked_read.h"

using namespace brim;
using test::TrackedRead;
using Settings = GeneralSettings;

namespace brim {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of HotKeyCombo; in the anonymous namespace below it would not be found.
static inline void PrintTo(const HotKeyCombo& combo, std::ostream* os) {
    *os << combo.toJsonData().toStdString();
}
}  // namespace brim

namespace {

// The mask is 0x1000 + 0x200 = 0x1200, which is the 4608 spelled out in the JSON texts below.
const HotKeyCombo controlShiftK{40, CarbonModifier::control | CarbonModifier::shift, QStringLiteral("K")};

TEST(GeneralSettings, EmptyStoreGivesDefaultsAndStaysEmpty) {
    test::FakeUserDefaults defaults;
    const Settings settings(defaults);
    EXPECT_TRUE(settings.isLoaded());
    EXPECT_FALSE(settings.hideInFullScreen());
    EXPECT_FALSE(settings.excludeFromCapture());
    EXPECT_FALSE(settings.showInDock());
    EXPECT_FALSE(settings.iCloudSyncEnabled());
    EXPECT_FALSE(settings.hasLaunchedBefore());
    // 0x1800 is control (0x1000) plus option (0x800). The literals pin the defaults themselves,
    // which a comparison with defaultToggleAll() would not do.
    EXPECT_EQ(settings.toggleAllHotKey(), (HotKeyCombo{35, 0x1800, QStringLiteral("P")}));
    EXPECT_EQ(settings.newNoteHotKey(), (HotKeyCombo{45, 0x1800, QStringLiteral("N")}));
    // Defaults are only returned, not saved: constructing and reading must leave no value and no
    // write behind.
    EXPECT_TRUE(defaults.values.isEmpty());
    EXPECT_TRUE(defaults.writes.isEmpty());
}

TEST(GeneralSettings, BooleansAreReadFromTheirKeys) {
    struct Case {
        // The key is spelled out instead of taken from the Settings constants, so changing a
        // constant fails here before stored values stop being found.
        QString key;
        std::function<bool(const Settings&)> read;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("settings.hideInFullScreen"), &Settings::hideInFullScreen},
        {QStringLiteral("settings.excludeFromCapture"), &Settings::excludeFromCapture},
        {QStringLiteral("settings.showInDock"), &Settings::showInDock},
        {QStringLiteral("settings.iCloudSync"), &Settings::iCloudSyncEnabled},
        {QStringLiteral("settings.hasLaunchedBefore"), &Settings::hasLaunchedBefore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // A boolean, the text "YES" and the number 1 must all read as true.
        for (const QVariant& stored : {QVariant(true), QVariant(QStringLiteral("YES")), QVariant(1)}) {
            test::FakeUserDefaults defaults;
            defaults.values[c.key] = stored;
            const Settings settings(defaults);
            EXPECT_TRUE(c.read(settings));
            // All five getters are asked, and exactly one may say true. Since the others default
            // to false, a getter reading a neighbour's key would show up here.
            int trueCount = 0;
            for (const Case& other : cases) trueCount += other.read(settings) ? 1 : 0;
            EXPECT_EQ(trueCount, 1);
            EXPECT_TRUE(defaults.writes.isEmpty());
        }
    }
}

TEST(GeneralSettings, StoredShortcutReading) {
    struct Case {
        const char* name;
        // No value means the key is absent, unlike empty data, which is a stored value of its own.
        std::optional<QVariant> stored;
        // No value means the shortcut is turned off; a fallback shows up as the default
        // combination.
        std::optional<HotKeyCombo> expected;
    };
    // Only empty data turns the shortcut off. Data that cannot be decoded gives the default, and
    // so does correct JSON stored as text, because the value must be a byte array.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, HotKeyCombo::defaultNewNote()},
        {"empty data: turned off", QVariant(QByteArray("")), std::nullopt},
        {"valid", QVariant(controlShiftK.toJsonData()), controlShiftK},
        {"members in another order", QVariant(QByteArray(R"({"keyLabel":"K","keyCode":40,"carbonModifiers":4608})")), controlShiftK},
        {"not JSON", QVariant(QByteArray("{keyCode")), HotKeyCombo::defaultNewNote()},
        {"no keyLabel", QVariant(QByteArray(R"({"keyCode":40,"carbonModifiers":4608})")), HotKeyCombo::defaultNewNote()},
        {"wrong type", QVariant(QByteArray(R"({"keyCode":"40","carbonModifiers":4608,"keyLabel":"K"})")), HotKeyCombo::defaultNewNote()},
        {"a text, not data", QVariant(QString::fromLatin1(controlShiftK.toJsonData())), HotKeyCombo::defaultNewNote()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeUserDefaults defaults;
        if (c.stored) defaults.values[Settings::newNoteHotKeyKey] = *c.stored;
        const auto before = defaults.values;
        const Settings settings(defaults);
        EXPECT_EQ(settings.newNoteHotKey(), c.expected);
        // A bad value under one shortcut's key must not affect the other shortcut.
        EXPECT_EQ(settings.toggleAllHotKey(), HotKeyCombo::defaultToggleAll());
        // Whatever was there, readable or not, stays as it was.
        EXPECT_EQ(defaults.values, before);
        EXPECT_TRUE(defaults.writes.isEmpty());
    }
}

TEST(GeneralSettings, TurnedOffShortcutStaysOffAcrossRestarts) {
    test::FakeUserDefaults defaults;
    defaults.setData(Settings::toggleAllHotKeyKey, QByteArray());
    // Each line builds a fresh object from the store, so the second one shows that reading the
    // turned-off state did not replace it with the default.
    EXPECT_EQ(Settings(defaults).toggleAllHotKey(), std::nullopt);
    EXPECT_EQ(Settings(defaults).toggleAllHotKey(), std::nullopt);
}

TEST(GeneralSettings, EveryAssignmentWritesItsKeyOnlyARealChangeNotifies) {
    struct Case {
        QString key;
        // Assigns the value an empty store already gives, that is the default, so nothing really
        // changes.
        std::function<void(Settings&)> assignCurrent;
        std::function<void(Settings&)> assignOther;
        // The getter's result is dropped; calling it under tracking is what registers the
        // observer.
        std::function<void(const Settings&)> read;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("settings.hideInFullScreen"), [](Settings& s) { s.setHideInFullScreen(false); },
         [](Settings& s) { s.setHideInFullScreen(true); }, &Settings::hideInFullScreen},
        {QStringLiteral("settings.excludeFromCapture"), [](Settings& s) { s.setExcludeFromCapture(false); },
         [](Settings& s) { s.setExcludeFromCapture(true); }, &Settings::excludeFromCapture},
        {QStringLiteral("settings.showInDock"), [](Settings& s) { s.setShowInDock(false); },
         [](Settings& s) { s.setShowInDock(true); }, &Settings::showInDock},
        {QStringLiteral("settings.iCloudSync"), [](Settings& s) { s.setICloudSyncEnabled(false); },
         [](Settings& s) { s.setICloudSyncEnabled(true); }, &Settings::iCloudSyncEnabled},
        {QStringLiteral("settings.hasLaunchedBefore"), [](Settings& s) { s.setHasLaunchedBefore(false); },
         [](Settings& s) { s.setHasLaunchedBefore(true); }, &Settings::hasLaunchedBefore},
        {QStringLiteral("settings.hotKey.toggleAll"), [](Settings& s) { s.setToggleAllHotKey(HotKeyCombo::defaultToggleAll()); },
         [](Settings& s) { s.setToggleAllHotKey(controlShiftK); }, &Settings::toggleAllHotKey},
        {QStringLiteral("settings.hotKey.newNote"), [](Settings& s) { s.setNewNoteHotKey(HotKeyCombo::defaultNewNote()); },
         [](Settings& s) { s.setNewNoteHotKey(std::nullopt); }, &Settings::newNoteHotKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        test::FakeUserDefaults defaults;
        Settings settings(defaults);
        // Created before the first assignment, so that calls counts the notifications the two
        // assignments cause.
        TrackedRead tracked([&] { c.read(settings); });

        c.assignCurrent(settings);
        // Even an unchanged value is written, which puts the default into the store explicitly,
        // but observers stay quiet.
        EXPECT_EQ(defaults.writes, QStringList{QStringLiteral("set ") + c.key});
        EXPECT_EQ(tracked.calls, 0);

        c.assignOther(settings);
        EXPECT_EQ(defaults.writes.size(), 2);
        EXPECT_EQ(defaults.writes.last(), QStringLiteral("set ") + c.key);
        EXPECT_EQ(tracked.calls, 1);
    }
}

TEST(GeneralSettings, ObserversFindTheNewValueAlreadyStored) {
    test::FakeUserDefaults defaults;
    Settings settings(defaults);
    // Stays empty if the callback never runs, so the comparison with true below also fails when no
    // notification arrives.
    std::optional<bool> storedWhenNotified;
    // The callback asks the store and not the settings object, which proves that the write comes
    // before the notification.
    withObservationTracking([&] { settings.showInDock(); },
                            [&] { storedWhenNotified = defaults.boolValue(Settings::showInDockKey); });
    settings.setShowInDock(true);
    EXPECT_EQ(storedWhenNotified, true);
    EXPECT_EQ(Settings(defaults).showInDock(), true);
}

TEST(GeneralSettings, ShortcutsAreStoredAsCompactJsonOrEmptyData) {
    test::FakeUserDefaults defaults;
    // Starting from unreadable data shows that turning the shortcut off overwrites it.
    defaults.values[Settings::newNoteHotKeyKey] = QByteArray("pas du JSON");
    Settings settings(defaults);

    settings.setNewNoteHotKey(std::nullopt);
    EXPECT_EQ(defaults.data(Settings::newNoteHotKeyKey), QByteArray(""));
    EXPECT_EQ(Settings(defaults).newNoteHotKey(), std::nullopt);

    settings.setToggleAllHotKey(controlShiftK);
    const QByteArray stored = defaults.data(Settings::toggleAllHotKeyKey).value();
    // This works as a test for compact output because the label "K" contains no white space
    // itself.
    EXPECT_FALSE(stored.contains(' ') || stored.contains('\n'));
    // Comparing parsed objects leaves the order of the members open.
    EXPECT_EQ(QJsonDocument::fromJson(stored).object(),
              (QJsonObject{{"keyCode", 40}, {"carbonModifiers", 4608}, {"keyLabel", "K"}}));
    EXPECT_EQ(Settings(defaults).toggleAllHotKey(), controlShiftK);
}

TEST(GeneralSettings, ShortcutThatDiffersOnlyInItsLabelIsAChange) {
    test::FakeUserDefaults defaults;
    Settings settings(defaults);
    TrackedRead tracked([&] { settings.newNoteHotKey(); });
    HotKeyCombo relabelled = HotKeyCombo::defaultNewNote();
    // Key code and modifiers stay those of the default. If equality ignored the label, the setter
    // would see no change and the observer would not be called.
    relabelled.keyLabel = QStringLiteral("Ñ");
    settings.setNewNoteHotKey(relabelled);
    EXPECT_EQ(tracked.calls, 1);
    EXPECT_EQ(settings.newNoteHotKey(), relabelled);
}

TEST(GeneralSettings, SyncSwitchUsesItsShortKey) {
    test::FakeUserDefaults defaults;
    Settings settings(defaults);
    settings.setICloudSyncEnabled(true);
    // Comparing the whole key list also shows that no second key was written.
    EXPECT_EQ(defaults.values.keys(), QStringList{QStringLiteral("settings.iCloudSync")});
    EXPECT_EQ(defaults.values.value(QStringLiteral("settings.iCloudSync")), QVariant(true));
}

}  // namespace
