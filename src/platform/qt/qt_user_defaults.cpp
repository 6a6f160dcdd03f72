/*
 * Stores preferences in INI files through QSettings, one ".conf" file per name in a single
 * configuration folder. standard() and suite() both go through open(), which checks that the file
 * can be read and written; suite() passes a failure on, while standard() logs it and still returns
 * an object. Each change is synced to disk at once, and a failed write is logged rather than
 * returned.
 */
#include "platform/qt/qt_user_defaults.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace brim {

namespace {

const QString category = QStringLiteral("defaults");

// The name becomes part of a path, so it must stay a single visible file name: "notes" passes,
// while "", "..", "a/b" and a name holding a null character do not.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.startsWith(u'.') && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(QChar(0));
}

}  // namespace

QString QtUserDefaults::directory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/") +
           QString::fromLatin1(standardName);
}

QString QtUserDefaults::pathOf(const QString& name) { return directory() + QStringLiteral("/") + name + QStringLiteral(".conf"); }

Result<std::unique_ptr<QtUserDefaults>, UserDefaultsError> QtUserDefaults::open(const QString& name, LogSink* sink) {
    using Code = UserDefaultsError::Code;
    const QString dir = directory();
    const QString path = pathOf(name);
    if (!QDir().mkpath(dir)) return UserDefaultsError{Code::cannotOpen, dir + QStringLiteral(" : dossier impossible à créer")};
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Tested ahead of the general check so that a malformed file gets its own code, distinct from
    // one that could not be accessed.
    if (settings->status() == QSettings::FormatError) {
        return UserDefaultsError{Code::unreadable, path + QStringLiteral(" : fichier de réglages illisible")};
    }
    if (settings->status() != QSettings::NoError) return UserDefaultsError{Code::cannotOpen, path + QStringLiteral(" : lecture impossible")};
    if (!settings->isWritable()) return UserDefaultsError{Code::notWritable, path + QStringLiteral(" : écriture impossible")};
    return std::unique_ptr<QtUserDefaults>(new QtUserDefaults(std::move(settings), sink));
}

std::unique_ptr<QtUserDefaults> QtUserDefaults::standard(LogSink* sink) {
    const QString name = QString::fromLatin1(standardName);
    auto opened = open(name, sink);
    if (opened) return std::move(opened).value();
    Logger(category, sink).error(QStringLiteral("Préférences inutilisables : ") + opened.error().description);
    // QSettings keeps what it could not write, so the values hold for this run.
    return std::unique_ptr<QtUserDefaults>(new QtUserDefaults(std::make_unique<QSettings>(pathOf(name), QSettings::IniFormat), sink));
}

Result<std::unique_ptr<QtUserDefaults>, UserDefaultsError> QtUserDefaults::suite(const QString& name, LogSink* sink) {
    // The standard name is refused too, otherwise a suite would share its file with the standard
    // preferences.
    if (!isPlainFileName(name) || name == QLatin1String(standardName)) {
        return UserDefaultsError{UserDefaultsError::Code::invalidName, QStringLiteral("nom de suite refusé : ") + name};
    }
    return open(name, sink);
}

QtUserDefaults::QtUserDefaults(std::unique_ptr<QSettings> settings, LogSink* sink)
    : settings_(std::move(settings)), log_(category, sink) {}

QtUserDefaults::~QtUserDefaults() = default;

QString QtUserDefaults::fileName() const { return settings_->fileName(); }

std::optional<QVariant> QtUserDefaults::value(const QString& key) const {
    // Tells a missing key from a stored value; QSettings alone would answer a missing key with an
    // invalid QVariant.
    if (!settings_->contains(key)) return std::nullopt;
    return settings_->value(key);
}

void QtUserDefaults::store(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    sync();
}

void QtUserDefaults::remove(const QString& key) {
    settings_->remove(key);
    sync();
}

void QtUserDefaults::sync() {
    // Besides writing pending changes, this reloads what other processes changed in the file, so
    // values read afterwards may differ for other keys too.
    settings_->sync();
    if (settings_->status() != QSettings::NoError) log_.error(QStringLiteral("Préférences non écrites : ") + settings_->fileName());
}

}  // namespace brim
