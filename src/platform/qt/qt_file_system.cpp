#include "platform/qt/qt_file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_error.h"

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

// The system's reason for a failed call on `path`, in French ("…/notes.json : Aucun espace
// disponible sur le périphérique").
FileError fromErrno(int err, const QString& path) {
    FileError::Code code = FileError::Code::other;
    if (err == ENOENT) code = FileError::Code::notFound;
    else if (err == EACCES || err == EPERM || err == EROFS) code = FileError::Code::accessDenied;
    else if (err == EEXIST) code = FileError::Code::alreadyExists;
    else if (err == EIO || err == ENOSPC || err == EDQUOT || err == EFBIG) code = FileError::Code::ioError;
    return FileError{code, QStringLiteral("%1 : %2").arg(path, systemErrorDescription(err))};
}

Result<Ok, FileError> writeAll(int fd, const QByteArray& data, const QString& path) {
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return fromErrno(errno, path);
        }
        at += written;
        left -= written;
    }
    return Ok{};
}

// A new file beside `target` that nobody else has opened: ".notes.json.1a2b3c4d".
int createTemporaryBeside(const QByteArray& target, QByteArray& name) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : target.left(slash);
    const QByteArray base = target.mid(slash + 1);
    for (int attempt = 0;; ++attempt) {
        name = folder + "/." + base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == 100) return fd;
    }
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

// Written to a new file in the same folder, flushed to the disk, then renamed over the old one:
// the file holds the old bytes or the new ones, never a part. Every step reports the system's
// own reason, so that a full disk says so. A symbolic link is followed (its target is replaced)
// and the mode of the file it replaces is kept.
Result<Ok, FileError> QtFileSystem::writeAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    const QString targetPath = info.isSymLink() ? info.symLinkTarget() : path;
    const QByteArray target = QFile::encodeName(targetPath);
    QByteArray temporary;
    const int fd = createTemporaryBeside(target, temporary);
    if (fd < 0) return fromErrno(errno, path);

    const auto failed = [&](int err) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fromErrno(err, path);
    };
    if (struct stat old{}; ::stat(target.constData(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        return failed(errno);
    if (auto written = writeAll(fd, data, path); !written) {
        ::close(fd);
        ::unlink(temporary.constData());
        return written.error();
    }
    if (::fsync(fd) != 0) return failed(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return fromErrno(err, path);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return fromErrno(err, path);
    }
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(targetPath).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Ok{};
}

Result<Ok, FileError> QtFileSystem::createDirectories(const QString& path) {
    QFileInfo info(path);
    if (info.isDir()) return Ok{};
    if (info.exists()) return FileError{FileError::Code::alreadyExists, path + QStringLiteral(" : n’est pas un dossier")};
    // Parents first, each with the system's reason when it cannot be made.
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath()) {
        if (auto made = createDirectories(parent); !made) return made;
    }
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST) return fromErrno(errno, path);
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
