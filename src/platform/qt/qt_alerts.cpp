#include "platform/qt/qt_alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "platform/qt/dialog_owner.h"

namespace brim {

namespace {

QMessageBox::ButtonRole roleOf(const Alert& alert, int index) {
    if (index == alert.destructiveButton) return QMessageBox::DestructiveRole;
    if (index == 0) return QMessageBox::AcceptRole;
    if (index == cancelButtonIndex(alert)) return QMessageBox::RejectRole;
    return QMessageBox::ActionRole;
}

void setStyle(QMessageBox& box, const std::optional<Alert::Style>& style) {
    if (!style) {
        const QIcon icon = QApplication::windowIcon();
        if (icon.isNull()) {
            box.setIcon(QMessageBox::NoIcon);
        } else {
            const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
            box.setIconPixmap(icon.pixmap(size));
        }
        return;
    }
    switch (*style) {
    case Alert::Style::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Alert::Style::informational:
        box.setIcon(QMessageBox::Information);
        break;
    case Alert::Style::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
}

}  // namespace

int QtAlerts::runModal(const Alert& alert) {
    // The question belongs to the window it was asked from, which gets the keyboard back after it.
    const QPointer<QWidget> owner = activeOwnWindow();
    QMessageBox box(owner);
    box.setWindowTitle(QApplication::applicationDisplayName());
    // Texts may carry outside words (an error's description): never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.title);
    box.setInformativeText(alert.text);
    // The informative text has a label of its own, which does not follow setTextFormat.
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == alert.text) label->setTextFormat(Qt::PlainText);
    }
    setStyle(box, alert.style);

    QList<QAbstractButton*> buttons;
    if (alert.buttons.isEmpty()) {
        buttons.append(box.addButton(QMessageBox::Ok));
    } else {
        for (int i = 0; i < alert.buttons.size(); ++i) buttons.append(box.addButton(alert.buttons[i], roleOf(alert, i)));
    }
    box.setEscapeButton(buttons[cancelButtonIndex(alert)]);
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons[defaultButtonIndex(alert)]));

    // Above the floating notes, and in front once shown. (Setting the modality resets the flags.)
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });

    ++running_;
    box.exec();
    --running_;
    returnKeyboardTo(owner);

    const qsizetype pressed = buttons.indexOf(box.clickedButton());
    return responseForButton(pressed >= 0 ? int(pressed) : cancelButtonIndex(alert));
}

bool QtAlerts::isModalWindowUp() const {
    return running_ > 0 || QApplication::activeModalWidget() != nullptr || QGuiApplication::modalWindow() != nullptr;
}

}  // namespace brim
