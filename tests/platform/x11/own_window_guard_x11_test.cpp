// The note panels and the application's own windows on the test desktop (Xvfb with openbox, no
// compositor): a note lying where an alert, the settings or the About window comes up never hides
// it, wherever the window is moved, and shows whole again when the window goes. What the screen
// shows is read back from the X server.
#include <gmock/gmock.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "panel_desktop.h"
#include "platform/qt/qt_alerts.h"
#include "platform/x11/x11_note_panel.h"

namespace brim {
namespace {

using test::eventually;
using test::OtherApplicationWindow;
using test::xdotool;
using test::XServer;

const QColor noteColor(255, 0, 255);

// Content that paints the whole note in one colour, found nowhere else on the screen.
class SolidContent final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), noteColor); }
};

// Over the middle of the 1920 x 1080 screen, where alerts and new windows come up.
constexpr Rect middleFrame{560, 240, 800, 600};

class OwnWindowGuardX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.connected());
        other = std::make_unique<OtherApplicationWindow>(QRect(100, 100, 1000, 800));
        ASSERT_TRUE(eventually([&] { return x.clientList().contains(other->id()) && x.isViewable(other->id()); }));
        show(note);
        // The note covers the other application.
        ASSERT_TRUE(eventually([&] { return noteShows(noteArea(note)); }));
    }

    void show(X11NotePanel& panel) {
        panel.setFrame(middleFrame);
        panel.setContent(new SolidContent);
        panel.orderFrontRegardless();
        ASSERT_TRUE(eventually([&] { return x.isViewable(panel.nativeWindow()); }));
    }

    // A strip across the middle of the window (or the frame around it), on the X screen.
    QRect middleOf(xcb_window_t window) const {
        const QRect r = x.geometry(x.topLevelOf(window));
        return QRect(r.center() - QPoint(40, 10), QSize(80, 20));
    }
    QRect noteArea(const X11NotePanel& panel) const {
        return QRect(x.geometry(panel.nativeWindow()).topLeft() + QPoint(10, 10), QSize(40, 20));
    }
    // Whether the note's colour shows anywhere in the area of the screen.
    static bool noteShows(const QRect& area) {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                         area.height()).toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y) == noteColor) return true;
        return false;
    }

    // A window of the application, shown; the window manager manages it.
    static std::unique_ptr<QWidget> ownWindow(const QString& title) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(title);
        window->resize(480, 360);
        window->show();
        return window;
    }

    XServer x;
    std::unique_ptr<OtherApplicationWindow> other;
    X11NotePanel note;
};

TEST_F(OwnWindowGuardX11Test, AnAlertShowsWholeOverANoteWhereverItIsMoved) {
    QtAlerts alerts;
    bool alertSeen = false;
    bool hiddenWhereItCameUp = false;
    bool hiddenWhereItWasMoved = false;
    bool shownWhereItWas = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = nullptr;
        alertSeen = eventually([&] {
            box = QApplication::activeModalWidget();
            return box && x.clientList().contains(quint32(box->winId())) && x.isViewable(quint32(box->winId()));
        });
        if (alertSeen) {
            const auto alert = xcb_window_t(box->winId());
            const QRect first = middleOf(alert);
            hiddenWhereItCameUp = eventually([&] { return !noteShows(first); });
            // The user drags it elsewhere over the note.
            xdotool({QStringLiteral("windowmove"), QString::number(alert), QStringLiteral("600"), QStringLiteral("300")});
            eventually([&] { return middleOf(alert) != first; });
            hiddenWhereItWasMoved = eventually([&] { return !noteShows(middleOf(alert)); });
            shownWhereItWas = eventually([&] { return noteShows(first); });
        }
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    });

    Alert alert;
    alert.title = QStringLiteral("Supprimer cette note ?");
    alert.text = QStringLiteral("Son contenu sera définitivement perdu.");
    alert.buttons = {QStringLiteral("Supprimer"), QStringLiteral("Annuler")};
    EXPECT_EQ(alerts.runModal(alert), AlertResponse::secondButton);

    ASSERT_TRUE(alertSeen);
    EXPECT_TRUE(hiddenWhereItCameUp);
    EXPECT_TRUE(hiddenWhereItWasMoved);
    EXPECT_TRUE(shownWhereItWas);
    EXPECT_TRUE(eventually([&] { return noteShows(QRect(900, 500, 120, 80)); }));
    EXPECT_TRUE(noteShows(noteArea(note)));
}

TEST_F(OwnWindowGuardX11Test, TheApplicationsWindowsShowWholeOverTheNotesWhileTheyAreUp) {
    auto settings = ownWindow(QStringLiteral("Réglages de Brimoleta"));
    auto about = ownWindow(QStringLiteral("À propos de Brimoleta"));
    // Both over the note, the one partly over the other.
    settings->move(700, 300);
    about->move(850, 450);
    const auto settingsWindow = xcb_window_t(settings->winId());
    const auto aboutWindow = xcb_window_t(about->winId());
    ASSERT_TRUE(eventually([&] { return x.isViewable(settingsWindow) && x.isViewable(aboutWindow); }));
    EXPECT_TRUE(eventually([&] { return !noteShows(middleOf(settingsWindow)) && !noteShows(middleOf(aboutWindow)); }));
    EXPECT_TRUE(noteShows(noteArea(note)));

    // A note shown while they are up leaves them out too.
    X11NotePanel later;
    show(later);
    EXPECT_TRUE(eventually([&] { return !noteShows(middleOf(settingsWindow)); }));

    // A note being edited shows whole, so that the user sees what they type.
    later.orderOut();
    note.setAllowsKeyStatus(true);
    note.makeKeyAndOrderFront();
    EXPECT_TRUE(eventually([&] { return noteShows(middleOf(settingsWindow)); }));
    note.setAllowsKeyStatus(false);
    EXPECT_TRUE(eventually([&] { return !noteShows(middleOf(settingsWindow)); }));

    settings->hide();
    about->hide();
    EXPECT_TRUE(eventually([&] { return noteShows(middleOf(settingsWindow)) && noteShows(middleOf(aboutWindow)); }));
}

// In a Wayland session the compositor may ignore X shapes: a note over one of the application's
// windows leaves the screen while the window is up and comes back when it goes. The note being
// edited stays, and, managed by the window manager while it is edited, it is no window of the
// application's that the other notes would have to leave.
TEST_F(OwnWindowGuardX11Test, InAWaylandSessionNotesOverTheApplicationsWindowsLeaveTheScreen) {
    note.orderOut();
    X11NotePanel covering(DisplaySession::wayland);
    X11NotePanel edited(DisplaySession::wayland);
    show(covering);
    show(edited);
    edited.setAllowsKeyStatus(true);
    edited.makeKeyAndOrderFront();
    ASSERT_TRUE(eventually([&] { return x.clientList().contains(edited.nativeWindow()) && edited.isKeyWindow(); }));
    x.sync();
    EXPECT_TRUE(x.isViewable(covering.nativeWindow()));

    auto settings = ownWindow(QStringLiteral("Réglages de Brimoleta"));
    settings->move(700, 300);
    const auto settingsWindow = xcb_window_t(settings->winId());
    ASSERT_TRUE(eventually([&] { return x.isViewable(settingsWindow); }));
    EXPECT_TRUE(eventually([&] { return !x.isViewable(covering.nativeWindow()); }));
    EXPECT_TRUE(covering.isVisible());
    EXPECT_TRUE(x.isViewable(edited.nativeWindow()));

    // Hidden and shown again meanwhile, it stays off the screen.
    covering.orderOut();
    covering.orderFrontRegardless();
    x.sync();
    EXPECT_TRUE(eventually([&] { return !x.isViewable(covering.nativeWindow()); }));

    // Once edited no more, the other note is unmanaged and over the window: it leaves too.
    edited.setAllowsKeyStatus(false);
    EXPECT_TRUE(eventually([&] { return !x.isViewable(edited.nativeWindow()); }));

    settings->hide();
    EXPECT_TRUE(eventually([&] { return x.isViewable(covering.nativeWindow()) && x.isViewable(edited.nativeWindow()); }));
    EXPECT_TRUE(eventually([&] { return noteShows(noteArea(covering)); }));
}

}  // namespace
}  // namespace brim
