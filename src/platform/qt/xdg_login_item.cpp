/*
 * Reads and writes the XDG autostart entries that start the application at login. status() looks
 * at the user's entry first and at the system entries only when there is none. Registering and
 * unregistering share writeUserEntry(), which rewrites the whole user file, so registering again
 * also clears an earlier Hidden=true. No state is cached: paths and files are looked up on each
 * call.
 */
#include "platform/qt/xdg_login_item.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace brim {

namespace {

QString configHome() {
    const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory specification asks: "conf" gives
    // ~/.config.
    if (!env.isEmpty() && QDir::isAbsolutePath(env)) return env;
    return QDir::homePath() + QStringLiteral("/.config");
}

QStringList configDirs() {
    QStringList dirs;
    // The order is kept, since the earlier directory takes precedence: "/a:rel:/b" gives /a, then
    // /b. If no absolute path remains, the default below applies.
    for (const QString& dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir)) dirs << dir;
    if (dirs.isEmpty()) dirs << QStringLiteral("/etc/xdg");
    return dirs;
}

// The value of `key` in the [Desktop Entry] group, without its surrounding blanks.
std::optional<QByteArray> desktopEntryValue(const QByteArray& content, const QByteArray& key) {
    bool inMainGroup = false;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            // Each group header switches the flag, so a key in an action group, for instance, is
            // not taken for the entry's own.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // The whole key must match, so "Name[fr]" is not "Name", while "Hidden = true" is found
        // under "Hidden". The first match wins, and any further "=" stays in the value.
        if (!inMainGroup || eq < 0 || line.left(eq).trimmed() != key) continue;
        return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

LoginItemError errorFrom(const FileError& e) { return LoginItemError{e.description}; }

}  // namespace

XdgLoginItem::XdgLoginItem(FileSystem& files, QString executablePath, QString applicationId)
    : files_(files), executablePath_(std::move(executablePath)), applicationId_(std::move(applicationId)) {}

QString XdgLoginItem::fileName() const { return applicationId_ + QStringLiteral(".desktop"); }

QString XdgLoginItem::userEntryPath() const { return configHome() + QStringLiteral("/autostart/") + fileName(); }

std::optional<QString> XdgLoginItem::systemEntryPath() const {
    for (const QString& dir : configDirs()) {
        const QString path = dir + QStringLiteral("/autostart/") + fileName();
        if (files_.exists(path)) return path;
    }
    return std::nullopt;
}

bool XdgLoginItem::isHidden(const QString& path) const {
    // An entry that exists but cannot be read still counts: only an explicit Hidden=true hides it.
    const auto content = files_.read(path);
    // The comparison is exact: "True" or "1" does not hide the entry, nor does a missing key.
    return content.ok() && desktopEntryValue(content.value(), "Hidden") == QByteArray("true");
}

LoginItemStatus XdgLoginItem::status() const {
    const QString user = userEntryPath();
    // A user file settles the answer alone, even when a system entry of the same name exists.
    if (files_.exists(user)) return isHidden(user) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
    const auto system = systemEntryPath();
    return system && !isHidden(*system) ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

Result<Ok, LoginItemError> XdgLoginItem::registerLoginItem() { return writeUserEntry(false); }

Result<Ok, LoginItemError> XdgLoginItem::unregisterLoginItem() {
    const auto system = systemEntryPath();
    // With an active system entry, deleting the user's file would let that entry start the
    // application again, so a hiding file is written instead.
    if (system && !isHidden(*system)) return writeUserEntry(true);
    const auto removed = files_.remove(userEntryPath());
    if (!removed) return errorFrom(removed.error());
    return Ok{};
}

Result<Ok, LoginItemError> XdgLoginItem::writeUserEntry(bool hidden) {
    if (!QDir::isAbsolutePath(executablePath_))
        return LoginItemError{QStringLiteral("chemin de l’application inconnu : « %1 »").arg(executablePath_)};
    const QString path = userEntryPath();
    const auto folder = files_.createDirectories(QFileInfo(path).path());
    if (!folder) return errorFrom(folder.error());

    // The path is inserted by a single arg() call, so a "%1" inside it is not replaced in turn.
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Brimoleta\nExec=%1\nTerminal=false\n")
                        .arg(execArgument(executablePath_));
    if (hidden) entry += QStringLiteral("Hidden=true\n");
    const auto written = files_.writeAtomically(path, entry.toUtf8());
    if (!written) return errorFrom(written.error());
    return Ok{};
}

QString XdgLoginItem::execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    // An empty argument needs quotes, or it would disappear from the command line.
    bool quote = argument.isEmpty();
    for (const QChar c : argument) quote = quote || reserved.contains(c);

    QString arg;
    if (quote) arg += QLatin1Char('"');
    for (const QChar c : argument) {
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            arg += QLatin1Char('\\');
        // A single "%" would start a field code in an Exec line; this doubling applies with or
        // without quotes.
        if (c == QLatin1Char('%')) arg += QLatin1Char('%');
        arg += c;
    }
    if (quote) arg += QLatin1Char('"');

    // Then the escapes of any string value in a desktop file.
    QString value;
    // This pass must come second, because a reader undoes the string escapes before the quoting.
    // The path /opt/a$b becomes "/opt/a\$b" with its quotes, then "/opt/a\\$b"; one backslash in
    // the path ends up as four.
    for (const QChar c : arg) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        default: value += c;
        }
    }
    return value;
}

}  // namespace brim
