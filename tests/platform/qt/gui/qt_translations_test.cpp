/*
 * Installs the French translations, then reads the labels Qt itself supplies in a text editor's
 * context menu and on a standard Cancel button. The installation comes first because those widgets
 * take their texts when they are created.
 */
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

#include "platform/qt/qt_translations.h"
#include "support/recording_log.h"

namespace brim {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

// Qt's own words in what the user sees: the text editor's context menu and the standard buttons.
TEST(QtTranslations, QtsOwnWordsAreFrench) {
    test::RecordingLogSink log;
    ASSERT_TRUE(installQtFrenchTranslations(*QCoreApplication::instance(), &log));
    EXPECT_THAT(log.lines, IsEmpty());

    QPlainTextEdit editor;
    // The caller owns the menu that Qt builds here.
    const std::unique_ptr<QMenu> menu(editor.createStandardContextMenu());
    QStringList items;
    // Drops the shortcut after the tab and the mnemonic mark, so "&Coller\tCtrl+V" is compared as
    // "Coller".
    for (const QAction* action : menu->actions()) items << action->text().section(u'\t', 0, 0).remove(u'&');
    EXPECT_THAT(items, Contains(QStringLiteral("Coller")));
    EXPECT_THAT(items, Contains(QStringLiteral("Tout sélectionner")));

    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), QStringLiteral("Annuler"));
}

}  // namespace
}  // namespace brim
