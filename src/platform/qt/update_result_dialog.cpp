/*
 * Presents an UpdateCheckResult as a message box and opens the download page on request.
 * showUpdateResultDialog() keeps track of the current box, closes it before building the next with
 * makeUpdateResultDialog(), and gives the keyboard back to the owner window at the end. The click
 * on the open button goes through a callback, which showUpdateResultDialog() binds to
 * openDownloadPage(). The https test is applied both when the button is made and when the page is
 * opened.
 */
#include "platform/qt/update_result_dialog.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform/qt/dialog_owner.h"

namespace brim {

namespace {

// The dialog's text: a headline and the paragraphs that explain it, all plain text, so that what
// the feed or the network says is shown as written and never read as markup.
QString plainText(const QStringList& paragraphs) {
    QStringList kept;
    // Skipping empty paragraphs avoids stray blank lines when the feed has no notes or a failed
    // result carries no error.
    for (const QString& paragraph : paragraphs)
        if (!paragraph.isEmpty()) kept << paragraph;
    return kept.join(QStringLiteral("\n\n"));
}

}  // namespace

QMessageBox* makeUpdateResultDialog(const UpdateCheckResult& result, std::function<void(const QUrl&)> openPage,
                                    QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Brimoleta"));
    box->setTextFormat(Qt::PlainText);
    switch (result.kind) {
    case UpdateCheckResult::Kind::updateAvailable: {
        box->setIcon(QMessageBox::Information);
        box->setText(plainText({QStringLiteral("Une nouvelle version de Brimoleta est disponible."),
                                 QStringLiteral("La version %1 est disponible ; vous avez la version %2.")
                                     .arg(result.latestVersion, result.runningVersion),
                                 result.notes}));
        // The result is a plain struct that can be filled without parseUpdateFeed(), so the
        // address is tested here again.
        if (isHttpsUrl(result.pageUrl)) {
            QPushButton* open =
                box->addButton(QStringLiteral("Ouvrir la page de téléchargement"), QMessageBox::AcceptRole);
            // As the only button with the reject role, this is the one QMessageBox uses for Escape
            // and for closing the window.
            box->addButton(QStringLiteral("Plus tard"), QMessageBox::RejectRole);
            box->setDefaultButton(open);
            // The box outlives this call, so the lambda owns its copy of the address and the
            // callback instead of referring to `result`.
            QObject::connect(open, &QPushButton::clicked, box,
                             [openPage = std::move(openPage), url = result.pageUrl] { openPage(url); });
        } else {
            box->addButton(QMessageBox::Ok);
        }
        break;
    }
    case UpdateCheckResult::Kind::upToDate:
        box->setIcon(QMessageBox::Information);
        box->setText(plainText({QStringLiteral("Brimoleta est à jour."),
                                 QStringLiteral("La version %1 est la plus récente.").arg(result.runningVersion)}));
        box->addButton(QMessageBox::Ok);
        break;
    case UpdateCheckResult::Kind::failed:
        box->setIcon(QMessageBox::Warning);
        box->setText(plainText({QStringLiteral("La recherche de mise à jour a échoué."),
                                 result.error ? result.error->message() : QString()}));
        box->addButton(QMessageBox::Ok);
        break;
    }
    return box;
}

void showUpdateResultDialog(const UpdateCheckResult& result) {
    // The box deletes itself on close; QPointer then becomes null, so no dangling pointer is left
    // for the next call.
    static QPointer<QMessageBox> current;
    if (current) current->close();
    // A check asked for from the settings window answers there; its window gets the keyboard back.
    const QPointer<QWidget> owner = activeOwnWindow();
    current = makeUpdateResultDialog(result, [](const QUrl& url) { openDownloadPage(url); }, owner);
    // Emitted whether the box is dismissed by a button, Escape or close(). The captured QPointer
    // is null if the owner has been destroyed by then.
    QObject::connect(current, &QDialog::finished, [owner] { returnKeyboardTo(owner); });
    current->setWindowModality(Qt::NonModal);
    current->show();
    current->raise();
    current->activateWindow();
}

bool openDownloadPage(const QUrl& url) {
    // openUrl() would pass other schemes, such as file:, to the desktop's handlers. False is also
    // returned when the desktop fails to open the page.
    if (!isHttpsUrl(url)) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace brim
