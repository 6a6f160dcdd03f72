/*
 * Checks what the user is told after an update check and which addresses can be opened from there.
 * The dialog tests build a result, turn it into a message box through the fixture, and click its
 * buttons while a callback records the addresses asked for, so no browser is involved. The last
 * test goes one level lower and calls openDownloadPage() itself, with URL handlers catching what
 * would reach the desktop. Both levels must refuse anything but https, each on its own.
 */
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "platform/qt/update_result_dialog.h"
#include "support/qstring_printer.h"

namespace brim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = UpdateCheckResult::Kind;

const QUrl page(QStringLiteral("https://ovandel.com/brimoleta/"));

// The defaults describe a result that may be opened; a test overrides only the address or the
// notes it is about.
UpdateCheckResult newer(QUrl pageUrl = page, QString notes = QStringLiteral("Plus de couleurs")) {
    UpdateCheckResult result;
    result.kind = Kind::updateAvailable;
    result.runningVersion = QStringLiteral("0.1.0");
    result.latestVersion = QStringLiteral("0.2.0");
    result.pageUrl = std::move(pageUrl);
    result.notes = std::move(notes);
    return result;
}

QStringList buttonTexts(const QMessageBox& box) {
    QStringList texts;
    for (QAbstractButton* button : box.buttons()) texts << button->text();
    // Sorted because the order of the buttons depends on the style's layout; expected lists must
    // therefore be in alphabetical order.
    texts.sort();
    return texts;
}

QAbstractButton* buttonWithText(const QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons())
        if (button->text() == text) return button;
    return nullptr;
}

class UpdateResultDialogTest : public ::testing::Test {
protected:
    std::unique_ptr<QMessageBox> make(const UpdateCheckResult& result) {
        // The callback writes to the fixture's list, so a box must not be clicked after the
        // fixture is gone.
        std::unique_ptr<QMessageBox> box(makeUpdateResultDialog(result, [this](const QUrl& url) { opened << url; }));
        // The unique_ptr owns the box, which must not also delete itself on closing. It also lets
        // a test click several buttons of one box in turn.
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        return box;
    }
    QList<QUrl> opened;
};

TEST_F(UpdateResultDialogTest, ANewerVersionOffersToOpenItsPage) {
    const auto box = make(newer());
    EXPECT_THAT(box->text().toStdString(), HasSubstr("Une nouvelle version de Brimoleta est disponible."));
    EXPECT_THAT(box->text().toStdString(), HasSubstr("La version 0.2.0 est disponible ; vous avez la version 0.1.0."));
    EXPECT_THAT(box->text().toStdString(), HasSubstr("Plus de couleurs"));
    EXPECT_THAT(buttonTexts(*box), ElementsAre("Ouvrir la page de téléchargement", "Plus tard"));

    buttonWithText(*box, QStringLiteral("Plus tard"))->click();
    // Checked between the two clicks, so the address found below can only come from the second
    // button.
    EXPECT_TRUE(opened.isEmpty());
    buttonWithText(*box, QStringLiteral("Ouvrir la page de téléchargement"))->click();
    EXPECT_THAT(opened, ElementsAre(page));
}

TEST_F(UpdateResultDialogTest, APageThatIsNotHttpsIsNeverOffered) {
    for (const char* url : {"http://ovandel.com/brimoleta/", "file:///usr/bin/xterm", ""}) {
        SCOPED_TRACE(url);
        const auto box = make(newer(QUrl(QString::fromLatin1(url))));
        EXPECT_EQ(buttonTexts(*box).size(), 1);
        // Clicks whatever button is left, to show that it does not open the page under another
        // label.
        for (QAbstractButton* button : box->buttons()) button->click();
        EXPECT_TRUE(opened.isEmpty());
    }
}

TEST_F(UpdateResultDialogTest, TheFeedsNotesAreShownAsWritten) {
    const auto box = make(newer(page, QStringLiteral("<a href=\"file:///etc\">ici</a> & <b>là</b>")));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The markup must come through unchanged: neither interpreted nor escaped into entities.
    EXPECT_THAT(box->text().toStdString(), HasSubstr("<a href=\"file:///etc\">ici</a> & <b>là</b>"));
}

TEST_F(UpdateResultDialogTest, UpToDateAndFailuresOnlyInform) {
    UpdateCheckResult upToDate;
    upToDate.kind = Kind::upToDate;
    upToDate.runningVersion = QStringLiteral("0.1.0");
    upToDate.latestVersion = QStringLiteral("0.1.0");
    const auto upToDateBox = make(upToDate);
    EXPECT_THAT(upToDateBox->text().toStdString(), HasSubstr("Brimoleta est à jour."));
    EXPECT_THAT(upToDateBox->text().toStdString(), HasSubstr("La version 0.1.0 est la plus récente."));
    EXPECT_EQ(buttonTexts(*upToDateBox).size(), 1);

    const UpdateCheckError error{UpdateCheckError::Code::httpStatus, QStringLiteral("500")};
    const auto failedBox = make(UpdateCheckResult::failure(error, QStringLiteral("0.1.0")));
    EXPECT_THAT(failedBox->text().toStdString(), HasSubstr("La recherche de mise à jour a échoué."));
    // The expected text is taken from the error itself, so rewording the message does not break
    // this test.
    EXPECT_THAT(failedBox->text().toStdString(), HasSubstr(error.message().toStdString()));
    EXPECT_EQ(failedBox->icon(), QMessageBox::Warning);
    EXPECT_EQ(buttonTexts(*failedBox).size(), 1);
}

// Stands in for the browser: receives what QDesktopServices would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // Has to be a slot, since QDesktopServices calls the handler by its method name.
    void open(const QUrl& url) { urls << url; }
};

TEST(OpenDownloadPageTest, OpensOnlyHttpsAddresses) {
    UrlCatcher browser;
    // The refused schemes are caught as well: an address that slipped through would show up in the
    // list instead of starting a real program.
    for (const char* scheme : {"https", "http", "file", "ftp"}) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &browser, "open");

    EXPECT_TRUE(openDownloadPage(page));
    EXPECT_FALSE(openDownloadPage(QUrl(QStringLiteral("http://ovandel.com/brimoleta/"))));
    EXPECT_FALSE(openDownloadPage(QUrl(QStringLiteral("file:///usr/bin/xterm"))));
    EXPECT_FALSE(openDownloadPage(QUrl(QStringLiteral("ftp://ovandel.com/brimoleta.tar"))));
    EXPECT_THAT(browser.urls, ElementsAre(page));

    // Handlers apply to the whole process, so they are removed before the catcher goes out of
    // scope.
    for (const char* scheme : {"https", "http", "file", "ftp"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

}  // namespace
}  // namespace brim

#include "update_result_dialog_test.moc"
