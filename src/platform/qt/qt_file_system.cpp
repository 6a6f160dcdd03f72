#include "platform/qt/qt_file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace brim {

namespace {
FileError fromQt(QFileDevice::FileError e, const QString& description) {
    FileError::Code code = FileError::Code::other;
    switch (e) {
    case QFileDevice::OpenError: code = FileError::Code::accessDenied; break;
    case QFileDevice::PermissionsError: code = FileError::Code::accessDenied; break;
    case QFileDevice::ReadError:
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError: code = FileError::Code::ioError; break;
    default: break;
    }
    return FileError{code, description};
}

FileError fromErrno(int err, const QString& path) {
    FileError::Code code = FileError::Code::other;
    if (err == ENOENT) code = FileError::Code::notFound;
    else if (err == EACCES || err == EPERM || err == EROFS) code = FileError::Code::accessDenied;
    else if (err == EEXIST) code = FileError::Code::alreadyExists;
    else if (err == EIO || err == ENOSPC) code = FileError::Code::ioError;
    return FileError{code, QStringLiteral("%1 : %2").arg(path, QString::fromLocal8Bit(std::strerror(err)))};
}
}  // namespace

bool QtFileSystem::exists(const QString& path) const { return QFileInfo::exists(path); }

Result<QByteArray, FileError> QtFileSystem::read(const QString& path) const {
    QFile f(path);
    if (!f.exists()) return FileError{FileError::Code::notFound, path + QStringLiteral(" : fichier introuvable")};
    if (!f.open(QIODevice::ReadOnly)) return fromQt(f.error(), path + QStringLiteral(" : ") + f.errorString());
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) return fromQt(f.error(), path + QStringLiteral(" : ") + f.errorString());
    return data;
}

Result<Ok, FileError> QtFileSystem::writeAtomically(const QString& path, const QByteArray& data) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return fromQt(f.error(), path + QStringLiteral(" : ") + f.errorString());
    if (f.write(data) != data.size()) {
        const FileError e = fromQt(f.error(), path + QStringLiteral(" : ") + f.errorString());
        f.cancelWriting();
        return e;
    }
    if (!f.commit()) return fromQt(f.error(), path + QStringLiteral(" : ") + f.errorString());
    return Ok{};
}

Result<Ok, FileError> QtFileSystem::createDirectories(const QString& path) {
    QFileInfo info(path);
    if (info.isDir()) return Ok{};
    if (info.exists()) return FileError{FileError::Code::alreadyExists, path + QStringLiteral(" : n’est pas un dossier")};
    if (!QDir().mkpath(path)) return FileError{FileError::Code::other, path + QStringLiteral(" : création du dossier impossible")};
    return Ok{};
}

Result<Ok, FileError> QtFileSystem::move(const QString& from, const QString& to) {
    if (QFileInfo::exists(to)) return FileError{FileError::Code::alreadyExists, to + QStringLiteral(" : existe déjà")};
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return fromErrno(errno, from);
    return Ok{};
}

Result<Ok, FileError> QtFileSystem::copy(const QString& from, const QString& to) {
    QFile f(from);
    if (!f.copy(to)) return fromQt(f.error(), from + QStringLiteral(" : ") + f.errorString());
    return Ok{};
}

Result<Ok, FileError> QtFileSystem::remove(const QString& path) {
    QFile f(path);
    if (!f.exists()) return Ok{};
    if (!f.remove()) return fromQt(f.error(), path + QStringLiteral(" : ") + f.errorString());
    return Ok{};
}

QString QtFileSystem::applicationSupportDirectory() const {
    // XDG data home ($XDG_DATA_HOME, else ~/.local/share), without the application's own suffix.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString QtFileSystem::temporaryDirectory() const { return QDir::tempPath(); }

}  // namespace brim
