// The desktop's look and motion settings from a stand-in settings portal on a private bus, and
// the palette when there is no portal or it has no preference.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

#include <map>

#include "platform/qt/portal_appearance.h"
#include "support/private_bus.h"

namespace brim {
namespace {

// A settings portal holding a few settings; `readOne` false makes it an older portal that only
// has Read, which wraps the value in one more variant.
class StandInPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    std::map<std::pair<QString, QString>, QVariant> settings;
    bool readOne = true;

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& nameSpace, const QString& key) {
        if (!readOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method"));
            return {};
        }
        return lookUp(nameSpace, key);
    }
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        const QDBusVariant value = lookUp(nameSpace, key);
        return QDBusVariant(QVariant::fromValue(value));
    }

private:
    QDBusVariant lookUp(const QString& nameSpace, const QString& key) {
        const auto found = settings.find({nameSpace, key});
        if (found == settings.end()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(found->second);
    }
};

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnome = QStringLiteral("org.gnome.desktop.interface");

class PortalAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        QApplication::setPalette(lightPalette());
        if (!bus_.start()) GTEST_SKIP() << bus_.error().toStdString();
        client_ = bus_.connect(QStringLiteral("brim-appearance-client"));
        service_ = bus_.connect(QStringLiteral("brim-appearance-portal"));
        ASSERT_TRUE(client_.isConnected() && service_.isConnected());
    }
    void TearDown() override { QApplication::setPalette(lightPalette()); }

    static QPalette lightPalette() {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(240, 240, 240));
        return palette;
    }
    static QPalette darkPalette() {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(30, 30, 36));
        return palette;
    }

    void startPortal() {
        ASSERT_TRUE(service_.registerObject(QString::fromLatin1(PortalAppearance::path), &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service_.registerService(QString::fromLatin1(PortalAppearance::service)));
    }
    void announce(const QString& nameSpace, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(PortalAppearance::path),
                                                         QString::fromLatin1(PortalAppearance::interface),
                                                         QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(service_.send(signal));
    }
    // Waits for the bus to answer; the limit only keeps a failing test from hanging.
    static bool answered(const PortalAppearance& desktop) {
        return QTest::qWaitFor([&] { return desktop.hasAnswered(); }, 10000);
    }

    StandInPortal portal;
    test::PrivateBus bus_;
    QDBusConnection client_{QString()};
    QDBusConnection service_{QString()};
};

TEST_F(PortalAppearanceTest, ReadsTheSchemeAndTheAnimationSettingFromThePortal) {
    portal.settings[{appearance, QStringLiteral("color-scheme")}] = QVariant::fromValue(uint(1));
    portal.settings[{gnome, QStringLiteral("enable-animations")}] = false;
    startPortal();
    PortalAppearance desktop(client_);
    QSignalSpy changed(&desktop, &DesktopAppearance::changed);
    EXPECT_EQ(desktop.colorScheme(), ColorScheme::light);  // the palette, until the portal answers
    ASSERT_TRUE(answered(desktop));
    EXPECT_EQ(desktop.colorScheme(), ColorScheme::dark);
    EXPECT_TRUE(desktop.reduceMotion());
    EXPECT_GE(changed.count(), 1);  // once per answer that changed something
}

TEST_F(PortalAppearanceTest, FollowsTheSettingsAsTheyChange) {
    portal.settings[{appearance, QStringLiteral("color-scheme")}] = QVariant::fromValue(uint(2));
    startPortal();
    PortalAppearance desktop(client_);
    ASSERT_TRUE(answered(desktop));
    EXPECT_EQ(desktop.colorScheme(), ColorScheme::light);
    EXPECT_FALSE(desktop.reduceMotion());  // not published: motion stays on
    QSignalSpy changed(&desktop, &DesktopAppearance::changed);

    announce(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(desktop.colorScheme(), ColorScheme::dark);

    announce(gnome, QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_TRUE(desktop.reduceMotion());

    // Other settings, and a value of the wrong kind, change nothing: of these four signals, which
    // the bus delivers in order, only the last one notifies.
    changed.clear();
    announce(gnome, QStringLiteral("font-name"), QStringLiteral("Cantarell 11"));
    announce(appearance, QStringLiteral("color-scheme"), QStringLiteral("light"));
    announce(appearance, QStringLiteral("accent-color"), 3);
    announce(gnome, QStringLiteral("enable-animations"), true);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(desktop.colorScheme(), ColorScheme::dark);
    EXPECT_FALSE(desktop.reduceMotion());
}

TEST_F(PortalAppearanceTest, OlderPortalIsReadThroughRead) {
    portal.readOne = false;
    portal.settings[{appearance, QStringLiteral("color-scheme")}] = QVariant::fromValue(uint(1));
    portal.settings[{gnome, QStringLiteral("enable-animations")}] = true;
    startPortal();
    PortalAppearance desktop(client_);
    ASSERT_TRUE(answered(desktop));
    EXPECT_EQ(desktop.colorScheme(), ColorScheme::dark);
    EXPECT_FALSE(desktop.reduceMotion());
}

TEST_F(PortalAppearanceTest, WithoutAPortalOrAPreferenceThePaletteDecides) {
    PortalAppearance withoutPortal(client_);
    ASSERT_TRUE(answered(withoutPortal));
    EXPECT_EQ(withoutPortal.colorScheme(), ColorScheme::light);
    EXPECT_FALSE(withoutPortal.reduceMotion());
    QSignalSpy changed(&withoutPortal, &DesktopAppearance::changed);
    QApplication::setPalette(darkPalette());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(withoutPortal.colorScheme(), ColorScheme::dark);

    portal.settings[{appearance, QStringLiteral("color-scheme")}] = QVariant::fromValue(uint(0));
    startPortal();
    PortalAppearance noPreference(client_);
    ASSERT_TRUE(answered(noPreference));
    EXPECT_EQ(noPreference.colorScheme(), ColorScheme::dark);
    QApplication::setPalette(lightPalette());
    EXPECT_EQ(noPreference.colorScheme(), ColorScheme::light);

    PortalAppearance disconnected(QDBusConnection(QStringLiteral("brim-no-such-bus")));
    EXPECT_TRUE(disconnected.hasAnswered());
    EXPECT_EQ(disconnected.colorScheme(), ColorScheme::light);
}

TEST_F(PortalAppearanceTest, TheApplicationPaletteIsDarkWhileTheSchemeIsDark) {
    portal.settings[{appearance, QStringLiteral("color-scheme")}] = QVariant::fromValue(uint(1));
    startPortal();
    const auto window = [] { return QApplication::palette().color(QPalette::Active, QPalette::Window); };
    {
        PortalAppearance desktop(client_);
        QSignalSpy changed(&desktop, &DesktopAppearance::changed);
        ASSERT_TRUE(answered(desktop));
        EXPECT_EQ(desktop.colorScheme(), ColorScheme::dark);
        EXPECT_TRUE(desktop.darkensApplicationPalette());
        EXPECT_EQ(window(), PortalAppearance::darkPalette().color(QPalette::Window));
        // Qt's own widgets made now are dark: a menu, a message box's text.
        QMenu menu;
        EXPECT_LT(menu.palette().color(QPalette::Window).lightnessF(), 0.3);
        EXPECT_GT(menu.palette().color(QPalette::WindowText).lightnessF(), 0.8);
        QMessageBox box;
        EXPECT_LT(box.palette().color(QPalette::Window).lightnessF(), 0.3);

        // Light again: the desktop's palette is back.
        announce(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)));
        ASSERT_TRUE(changed.wait(10000));
        EXPECT_FALSE(desktop.darkensApplicationPalette());
        EXPECT_EQ(window(), QColor(240, 240, 240));
        QApplication::processEvents();  // widgets hear of a new application palette in a posted event
        EXPECT_GT(menu.palette().color(QPalette::Window).lightnessF(), 0.8);

        // No preference: the desktop's palette decides, and ours never counts as the desktop's.
        announce(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
        ASSERT_TRUE(changed.wait(10000));
        EXPECT_TRUE(desktop.darkensApplicationPalette());
        changed.clear();
        announce(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(0)));
        ASSERT_TRUE(changed.wait(10000));
        EXPECT_EQ(desktop.colorScheme(), ColorScheme::light);
        EXPECT_EQ(window(), QColor(240, 240, 240));

        announce(appearance, QStringLiteral("color-scheme"), QVariant::fromValue(uint(1)));
        ASSERT_TRUE(changed.wait(10000));
        EXPECT_EQ(window(), PortalAppearance::darkPalette().color(QPalette::Window));
    }
    // Gone, it gives the desktop's palette back.
    EXPECT_EQ(window(), QColor(240, 240, 240));
}

TEST_F(PortalAppearanceTest, ADesktopPaletteOfItsOwnIsKept) {
    // A desktop whose palette is dark already keeps it in the dark scheme.
    QApplication::setPalette(darkPalette());
    portal.settings[{appearance, QStringLiteral("color-scheme")}] = QVariant::fromValue(uint(1));
    startPortal();
    PortalAppearance desktop(client_);
    ASSERT_TRUE(answered(desktop));
    EXPECT_EQ(desktop.colorScheme(), ColorScheme::dark);
    EXPECT_FALSE(desktop.darkensApplicationPalette());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(30, 30, 36));

    // A light desktop palette set while ours is in place replaces it, and is darkened in turn.
    QApplication::setPalette(lightPalette());
    EXPECT_TRUE(desktop.darkensApplicationPalette());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), PortalAppearance::darkPalette().color(QPalette::Window));
    QApplication::setPalette(darkPalette());
    EXPECT_FALSE(desktop.darkensApplicationPalette());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(30, 30, 36));
}

}  // namespace
}  // namespace brim

#include "portal_appearance_test.moc"
