/*
 * Looks up Qt's own French catalogue in the folder Qt reports for its translations and installs it
 * on the application, logging an error when either step fails.
 */
#include "platform/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace brim {

bool installQtFrenchTranslations(QCoreApplication& app, LogSink* log) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&app);
    // "qtbase" holds the words of the modules used here (core, gui, widgets, network).
    if (translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                         folder) &&
        QCoreApplication::installTranslator(translator))
        return true;
    // On success the application owns the translator as its child; after a failure it is deleted
    // at once instead of lingering unused until the application ends.
    delete translator;
    Logger(QStringLiteral("app"), log)
        .error(QStringLiteral("Traductions françaises de Qt introuvables dans %1 : les textes de Qt restent en anglais")
                   .arg(folder));
    return false;
}

}  // namespace brim
