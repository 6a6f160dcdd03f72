/*
 * Builds the text of a desktop entry and a PNG icon, and writes both under the user's data
 * directory. The list of actions in the main group and the group of each action come from the same
 * names, supplied by the launcher menu's code, so the two always agree. Installing writes the
 * entry first and the icon second, through the same helper, and stops at the first failure; an
 * entry already written stays when the icon fails.
 */
#include "app/desktop_entry.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/dock_menu.h"
#include "model/strings.h"
#include "platform/qt/application_icon.h"
#include "platform/qt/xdg_login_item.h"
#include "ui/menu_icons.h"

namespace brim {

namespace {
constexpr const char* applicationId = "com.ovandel.brimoleta";

// Values of a desktop entry's string keys escape the backslash and line breaks.
QString escapeValue(QString value) {
    // The backslash goes first: done later, it would double the backslashes that the other
    // replacements add, and a line break would end up as an escaped backslash followed by the
    // letter n.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    value.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    value.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return value;
}

// A launcher menu is fixed when the entry is written, so show-or-hide-all names both ways.
QString toggleAllTitle() { return Strings::menuHideAll() + QStringLiteral(" / ") + Strings::menuShowAll(); }

// The title of a launcher action; the actions and their order are the launcher menu's.
QString launcherTitle(const QString& action) {
    if (action == QLatin1String("new-note")) return Strings::menuNewNote();
    if (action == QLatin1String("toggle-all")) return toggleAllTitle();
    if (action == QLatin1String("about")) return Strings::aboutTitle();
    if (action == QLatin1String("settings")) return Strings::menuSettings();
    // A name without a title above shows as itself, so a new action needs its own line here.
    return action;
}

Result<Ok, DesktopEntryError> writeFile(const QString& path, const QByteArray& data) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return DesktopEntryError{QStringLiteral("%1 : création du dossier impossible").arg(QFileInfo(path).path())};
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed or
    // short write leaves an earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return DesktopEntryError{QStringLiteral("%1 : %2").arg(path, file.errorString())};
    return Ok{};
}
}  // namespace

QString desktopEntryText(const QString& executablePath) {
    const QString exec = XdgLoginItem::execArgument(executablePath);
    const QStringList actions = desktopActionNames();
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=%1\n").arg(escapeValue(Strings::appName()));
    text += QStringLiteral("Comment=Des notes qui flottent au-dessus de vos fenêtres\n");
    text += QStringLiteral("Exec=%1\n").arg(exec);
    text += QStringLiteral("Icon=%1\n").arg(QString::fromLatin1(applicationId));
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=Utility;\n");
    text += QStringLiteral("StartupNotify=false\n");
    // join() puts semicolons only between the names; the one in the format closes the last item:
    // new-note;toggle-all;about;settings;
    text += QStringLiteral("Actions=%1;\n").arg(actions.join(QLatin1Char(';')));
    for (const QString& action : actions) {
        text += QStringLiteral("\n[Desktop Action %1]\n").arg(action);
        text += QStringLiteral("Name=%1\n").arg(escapeValue(launcherTitle(action)));
        // Both values go in with one arg() call, so a %2 inside `exec` is left alone; with two
        // chained calls it would be replaced by the action's name.
        text += QStringLiteral("Exec=%1 --action %2\n").arg(exec, action);
    }
    return text;
}

QImage applicationIcon(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show around the glyph.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / MenuIcons::statusGlyphSide, side / MenuIcons::statusGlyphSide);
    MenuIcons::statusGlyph(painter, true);
    painter.end();
    return image;
}

QIcon applicationWindowIcon() {
    // The sizes of title bars, taskbars and window switchers: Qt copies every size into each
    // window's icon property, and larger ones would cost time and memory for nothing.
    return applicationIcon({16, 24, 32, 48, 64}, [](int side) { return applicationIcon(side); });
}

Result<Ok, DesktopEntryError> installDesktopEntry(const QString& executablePath) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString entry = QDir(data).filePath(QStringLiteral("applications/%1.desktop").arg(QString::fromLatin1(applicationId)));
    auto written = writeFile(entry, desktopEntryText(executablePath).toUtf8());
    if (!written) return written;
    QByteArray png;
    {
        // The buffer writes into `png` and is closed at the end of this scope, before `png` is
        // read.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        applicationIcon(256).save(&buffer, "PNG");
    }
    return writeFile(QDir(data).filePath(QStringLiteral("icons/hicolor/256x256/apps/%1.png").arg(QString::fromLatin1(applicationId))), png);
}

}  // namespace brim
