// Alerts as message boxes on the offscreen platform: the test plays the user from inside the
// modal loop, pressing buttons by their text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/qt/qt_alerts.h"
#include "support/qstring_printer.h"

namespace brim {
namespace {

// The trailing 0 is the index of the destructive button: ButtonsHaveTheirRoles expects "Supprimer"
// to get DestructiveRole, and "Annuler" to be both the reject and the default button.
const Alert deleteAlert{Alert::Style::warning, "Supprimer cette note ?", "Son contenu sera définitivement perdu.",
                        {"Supprimer", "Annuler"}, 0};
// Here -1 means no destructive button, and the 0 after it makes the first button, "OK", the cancel
// button. Escape therefore answers firstButton, where the other two-button alerts answer
// secondButton.
const Alert fileAlert{Alert::Style::warning, "Le fichier était illisible", "Une copie a été mise de côté.",
                      {"OK", "Afficher dans le dossier"}, -1, 0};
// With both indexes left at their defaults, the first button is expected to accept and the second
// to cancel. The empty style gives a box without an icon.
const Alert question{std::nullopt, "Ouvrir à chaque connexion ?", "Vous pourrez changer d'avis.",
                     {"Ouvrir à la connexion", "Plus tard"}};

// Compares the whole text, so a mnemonic ampersand would count as a difference. Returns null when
// nothing matches, which press() reports as a failure.
QAbstractButton* buttonWithText(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

// Lays the buttons out as on a desktop that puts the reject button first (Cancel on the left).
class RejectFirstStyle final : public QProxyStyle {
public:
    // Changes the answer to one hint only; the rest goes to the base style, so the boxes otherwise
    // look and behave as usual.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonLayout) return QDialogButtonBox::MacLayout;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// runModal() blocks, so a test cannot act after calling it. run() arms a timer first, which fires
// inside the modal event loop, finds the box and hands it to the test's action; press() is the
// common case of clicking one button. Expectations about the box belong in the action, those about
// the answer after run() returns.
class QtAlertsTest : public ::testing::Test {
protected:
    QtAlerts alerts;

    // Runs the alert; `user` acts on the message box once it is up, as the user would.
    int run(const Alert& alert, std::function<void(QMessageBox&)> user) {
        // Keeps the action to a single run, and afterwards proves that a box did appear: a
        // runModal() that returned without showing one fails the test.
        bool acted = false;
        QTimer poll;
        // An interval of 0 fires on each pass of the event loop, including the nested one that the
        // alert runs.
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The first ticks can come before the box is up: the active modal widget is then null,
            // or not yet visible, and the timer simply tries again.
            if (!box || !box->isVisible() || acted) return;
            acted = true;
            // Stopped before the action runs, so that events processed during the action do not
            // start another round.
            poll.stop();
            user(*box);
        });
        poll.start();
        // Returns only once the box is closed, so each action has to end by closing it, through a
        // button, a key or close().
        const int response = alerts.runModal(alert);
        EXPECT_TRUE(acted);
        return response;
    }

    int press(const Alert& alert, const QString& text) {
        // ASSERT_NE can only be used in a function returning void: the lambda is one, press()
        // itself is not.
        return run(alert, [&](QMessageBox& box) {
            QAbstractButton* b = buttonWithText(box, text);
            ASSERT_NE(b, nullptr) << text.toStdString();
            b->click();
        });
    }
};

TEST_F(QtAlertsTest, AnswerTellsWhichButtonWasPressed) {
    const Alert three{Alert::Style::informational, "Titre", "Texte", {"Un", "Deux", "Trois"}};
    struct Case {
        Alert alert;
        QString button;
        int response;
    };
    const QList<Case> cases = {
        {deleteAlert, "Supprimer", AlertResponse::firstButton},
        {deleteAlert, "Annuler", AlertResponse::secondButton},
        {fileAlert, "OK", AlertResponse::firstButton},
        {fileAlert, "Afficher dans le dossier", AlertResponse::secondButton},
        {question, "Ouvrir à la connexion", AlertResponse::firstButton},
        {question, "Plus tard", AlertResponse::secondButton},
        {three, "Trois", AlertResponse::thirdButton},
    };
    for (const Case& c : cases) {
        // The failure is raised inside press(), so the trace is what tells which row of the table
        // it belongs to.
        SCOPED_TRACE(c.button.toStdString());
        EXPECT_EQ(press(c.alert, c.button), c.response);
    }
}

// The answer follows the order of the alert's button list, not the order on screen: "Plus tard" is
// second in the list but leftmost here, and must still answer secondButton.
TEST_F(QtAlertsTest, AnswerDoesNotDependOnWhereTheButtonsAreLaidOut) {
    RejectFirstStyle* style = new RejectFirstStyle;
    QApplication::setStyle(style);  // the application takes ownership
    const int response = run(question, [](QMessageBox& box) {
        QAbstractButton* later = buttonWithText(box, "Plus tard");
        QAbstractButton* open = buttonWithText(box, "Ouvrir à la connexion");
        ASSERT_TRUE(later && open);
        // The second button added is on the left here.
        EXPECT_LT(later->mapToGlobal(QPoint()).x(), open->mapToGlobal(QPoint()).x());
        later->click();
    });
    // The style is application-wide, so it is replaced before later tests run. Qt deletes the
    // RejectFirstStyle at this point.
    QApplication::setStyle(QStringLiteral("fusion"));
    EXPECT_EQ(response, AlertResponse::secondButton);
}

// Escape and the window's close button both lead to the box's escape button. The expected answers
// cover the three ways it is determined: the second button by default, an explicit cancel index
// (fileAlert), and the only button there is.
TEST_F(QtAlertsTest, EscapeAndClosingAnswerWithTheCancelButton) {
    const Alert message{Alert::Style::warning, "Impossible d'enregistrer", "Cause : disque plein", {"OK"}};
    const auto escape = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
    const auto close = [](QMessageBox& box) { box.close(); };
    struct Case {
        const char* name;
        Alert alert;
        std::function<void(QMessageBox&)> user;
        int response;
    };
    const QList<Case> cases = {
        {"escape, question", question, escape, AlertResponse::secondButton},
        {"close, question", question, close, AlertResponse::secondButton},
        {"escape, destructive", deleteAlert, escape, AlertResponse::secondButton},
        {"escape, cancel is the first button", fileAlert, escape, AlertResponse::firstButton},
        {"close, cancel is the first button", fileAlert, close, AlertResponse::firstButton},
        {"escape, one button", message, escape, AlertResponse::firstButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.alert, c.user), c.response);
    }
}

TEST_F(QtAlertsTest, ReturnNeverPressesADestructiveButton) {
    const auto enter = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); };
    // Return presses the default button. It is the first one for the other two alerts, but moves
    // to "Annuler" here because the first one destroys something.
    EXPECT_EQ(run(deleteAlert, enter), AlertResponse::secondButton);
    EXPECT_EQ(run(question, enter), AlertResponse::firstButton);
    EXPECT_EQ(run(fileAlert, enter), AlertResponse::firstButton);
}

TEST_F(QtAlertsTest, ButtonsHaveTheirRoles) {
    run(deleteAlert, [](QMessageBox& box) {
        EXPECT_EQ(box.buttonRole(buttonWithText(box, "Supprimer")), QMessageBox::DestructiveRole);
        EXPECT_EQ(box.buttonRole(buttonWithText(box, "Annuler")), QMessageBox::RejectRole);
        EXPECT_EQ(box.defaultButton(), buttonWithText(box, "Annuler"));
        box.defaultButton()->click();
    });
    run(question, [](QMessageBox& box) {
        EXPECT_EQ(box.buttonRole(buttonWithText(box, "Ouvrir à la connexion")), QMessageBox::AcceptRole);
        EXPECT_EQ(box.buttonRole(buttonWithText(box, "Plus tard")), QMessageBox::RejectRole);
        EXPECT_EQ(box.defaultButton(), buttonWithText(box, "Ouvrir à la connexion"));
        box.defaultButton()->click();
    });
    // The action that is not the cancel button stays apart from the accept and reject buttons.
    run(fileAlert, [](QMessageBox& box) {
        EXPECT_EQ(box.buttonRole(buttonWithText(box, "OK")), QMessageBox::AcceptRole);
        EXPECT_EQ(box.buttonRole(buttonWithText(box, "Afficher dans le dossier")), QMessageBox::ActionRole);
        // Neither button has RejectRole, so QMessageBox would find no escape button by itself;
        // this holds only if one was set explicitly.
        EXPECT_EQ(box.escapeButton(), buttonWithText(box, "OK"));
        box.escapeButton()->click();
    });
}

TEST_F(QtAlertsTest, AlertWithoutButtonsHasOneThatAnswersFirst) {
    const Alert bare{Alert::Style::critical, "Titre", "Texte", {}};
    const int response = run(bare, [](QMessageBox& box) {
        // An empty button list still has to yield something to press, otherwise the user could not
        // answer. The click must then map to firstButton like that of a listed button.
        ASSERT_EQ(box.buttons().size(), 1);
        box.buttons().first()->click();
    });
    EXPECT_EQ(response, AlertResponse::firstButton);
}

TEST_F(QtAlertsTest, ShowsItsTextsAsPlainTextOnTopOfEveryWindow) {
    const Alert alert{Alert::Style::warning, "Impossible d'enregistrer <b>les notes</b>",
                      "Cause : <i>accès refusé</i> & co", {"OK"}};
    run(alert, [&](QMessageBox& box) {
        EXPECT_EQ(box.text(), alert.title);
        EXPECT_EQ(box.informativeText(), alert.text);
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
        EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
        // Markup in the texts is shown as written.
        for (QLabel* label : box.findChildren<QLabel*>()) {
            // The box has other labels, such as the one for its icon, so the two that matter are
            // recognised by their content.
            if (label->text() == alert.title || label->text() == alert.text) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
        }
        box.buttons().first()->click();
    });
}

TEST_F(QtAlertsTest, AnAlertBelongsToTheWindowItWasAskedFromWhichGetsTheKeyboardBack) {
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("Réglages"));
    settings.resize(300, 200);
    settings.show();
    settings.activateWindow();
    // Activation is asynchronous, and the alert picks its parent from the window active when it is
    // asked, so the test has to wait here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    QWidget* owner = nullptr;
    run(deleteAlert, [&](QMessageBox& box) {
        owner = box.parentWidget();
        // Having a parent must not embed the box in it: it remains a window of its own.
        EXPECT_TRUE(box.isWindow());
        box.buttons().first()->click();
    });
    EXPECT_EQ(owner, &settings);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&settings));

    // A note panel (a tool window) or no window of ours: the alert stands alone.
    QWidget panel(nullptr, Qt::Tool);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    run(deleteAlert, [&](QMessageBox& box) {
        // The settings window is still shown, so a null parent proves that the choice depends on
        // the active window and not on any window that happens to be open.
        EXPECT_EQ(box.parentWidget(), nullptr);
        box.buttons().first()->click();
    });
}

TEST_F(QtAlertsTest, StylesChooseTheIcon) {
    struct Case {
        std::optional<Alert::Style> style;
        QMessageBox::Icon icon;
    };
    const QList<Case> cases = {{Alert::Style::warning, QMessageBox::Warning},
                               {Alert::Style::informational, QMessageBox::Information},
                               {Alert::Style::critical, QMessageBox::Critical},
                               {std::nullopt, QMessageBox::NoIcon}};
    for (const Case& c : cases) {
        // Capturing the row by reference is fine because run() finishes with the lambda before the
        // loop moves on.
        run(Alert{c.style, "Titre", "Texte", {"OK"}}, [&](QMessageBox& box) {
            EXPECT_EQ(box.icon(), c.icon);
            box.buttons().first()->click();
        });
    }
}

TEST_F(QtAlertsTest, ModalWindowIsUpOnlyWhileAnAlertRuns) {
    EXPECT_FALSE(alerts.isModalWindowUp());
    bool upWhileShown = false;
    run(question, [&](QMessageBox& box) {
        // Read inside the modal loop, the only moment when the box is up; the checks around run()
        // cover the states before and after.
        upWhileShown = alerts.isModalWindowUp();
        buttonWithText(box, "Plus tard")->click();
    });
    EXPECT_TRUE(upWhileShown);
    EXPECT_FALSE(alerts.isModalWindowUp());
}

TEST_F(QtAlertsTest, AnyModalDialogCountsAsAModalWindow) {
    QDialog dialog;
    // Set before show(), since a change of modality has no effect on a window already visible.
    // show() returns at once, unlike exec(), so the checks can follow in the test body.
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(alerts.isModalWindowUp());
    dialog.hide();
    EXPECT_FALSE(alerts.isModalWindowUp());
}

}  // namespace
}  // namespace brim
