#include "platform/qt/qt_file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>

#include <dirent.h>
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

// The temporary files of a write of "notes.json" are ".notes.json." and a random number of up to
// eight hexadecimal digits: ".notes.json.1a2b3c4d".
QByteArray temporaryPrefix(const QByteArray& base) { return '.' + base + '.'; }

bool isTemporaryOf(const QByteArray& name, const QByteArray& base) {
    const QByteArray prefix = temporaryPrefix(base);
    if (!name.startsWith(prefix)) return false;
    const QByteArray number = name.mid(prefix.size());
    return !number.isEmpty() && number.size() <= 8 &&
           std::all_of(number.begin(), number.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A new file beside `target` that nobody else has opened.
int createTemporaryBeside(const QByteArray& target, QByteArray& name) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : target.left(slash);
    const QByteArray base = target.mid(slash + 1);
    for (int attempt = 0;; ++attempt) {
        name = folder + '/' + temporaryPrefix(base) + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST || attempt == 100) return fd;
    }
}

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("un dossier");
    if (S_ISFIFO(mode)) return QStringLiteral("un tube nommé");
    if (S_ISSOCK(mode)) return QStringLiteral("une socket");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("un périphérique");
    return QStringLiteral("un fichier spécial");
}

FileError notRegular(const QString& path, mode_t mode) {
    return FileError{FileError::Code::notRegularFile,
                     QStringLiteral("%1 : n’est pas un fichier ordinaire mais %2").arg(path, kindOf(mode))};
}

// Whatever has the name must be a regular file (a symbolic link counts as what it leads to, unless
// `link` says that the link itself is meant); a missing one passes.
Result<Ok, FileError> regularOrMissing(const QString& path, bool link = false) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if ((link ? ::lstat(name.constData(), &info) : ::stat(name.constData(), &info)) != 0) return Ok{};
    if (S_ISREG(info.st_mode) || (link && S_ISLNK(info.st_mode))) return Ok{};
    return notRegular(path, info.st_mode);
}

// When this process started, on the wall clock: its start on the boot-time clock, which the
// kernel keeps in clock ticks (truncated, so a little early rather than late), moved to the wall
// clock by the present gap between the two clocks. None when the system does not tell.
std::optional<timespec> processStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = stat.readAll();
    // The program's name may hold spaces and brackets: fields are counted after its last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    constexpr int startTimeField = 22 - 3;  // the state, the third field, comes first
    bool ok = false;
    const qulonglong ticks = fields.value(startTimeField).toULongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    timespec boot{}, wall{};
    if (!ok || perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime(CLOCK_REALTIME, &wall) != 0)
        return std::nullopt;
    const qint64 startedNs = qint64(ticks / qulonglong(perSecond)) * 1000000000LL +
                             qint64(ticks % qulonglong(perSecond)) * (1000000000LL / perSecond);
    const qint64 sinceNs = (qint64(boot.tv_sec) * 1000000000LL + boot.tv_nsec) - startedNs;
    const qint64 startNs = qint64(wall.tv_sec) * 1000000000LL + wall.tv_nsec - sinceNs;
    return timespec{time_t(startNs / 1000000000LL), long(startNs % 1000000000LL)};
}

bool isBefore(const timespec& a, const timespec& b) { return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec); }
}  // namespace

bool QtFileSystem::exists(const QString& path) const { return QFileInfo::exists(path); }

// Looked at before it is opened: opening a named pipe waits for a writer, and opening a device may
// act on it. Opened without waiting all the same, and looked at again, in case the name changed
// hands in between.
Result<QByteArray, FileError> QtFileSystem::read(const QString& path, qint64 maxSize) const {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT) return FileError{FileError::Code::notFound, path + QStringLiteral(" : fichier introuvable")};
        return fromErrno(errno, path);
    }
    if (!S_ISREG(info.st_mode)) return notRegular(path, info.st_mode);
    const auto tooLarge = [&](qint64 size) {
        return FileError{FileError::Code::tooLarge,
                         QStringLiteral("%1 : fichier trop volumineux (%2 octets, %3 au plus)").arg(path).arg(size).arg(maxSize)};
    };
    if (maxSize >= 0 && info.st_size > maxSize) return tooLarge(info.st_size);

    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fromErrno(errno, path);
    const auto closed = [fd](auto result) {
        ::close(fd);
        return result;
    };
    if (::fstat(fd, &info) != 0) return closed(fromErrno(errno, path));
    if (!S_ISREG(info.st_mode)) return closed(notRegular(path, info.st_mode));
    if (maxSize >= 0 && info.st_size > maxSize) return closed(tooLarge(info.st_size));

    // Read to the end, as far as the limit: the file may grow while it is read.
    QByteArray data;
    data.resize(qsizetype(info.st_size) + 1);
    qsizetype length = 0;
    for (;;) {
        if (length == data.size()) {
            if (maxSize >= 0 && length > maxSize) return closed(tooLarge(length));
            data.resize(data.size() * 2);
        }
        const ssize_t n = ::read(fd, data.data() + length, size_t(data.size() - length));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return closed(fromErrno(errno, path));
        if (n == 0) break;
        length += n;
    }
    if (maxSize >= 0 && length > maxSize) return closed(tooLarge(length));
    data.truncate(length);
    return closed(Result<QByteArray, FileError>(std::move(data)));
}

// Written to a new file in the same folder, flushed to the disk, then renamed over the old one:
// the file holds the old bytes or the new ones, never a part. Every step reports the system's
// own reason, so that a full disk says so. A symbolic link is followed (its target is replaced)
// and the mode of the file it replaces is kept.
Result<Ok, FileError> QtFileSystem::writeAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    const QString targetPath = info.isSymLink() ? info.symLinkTarget() : path;
    if (auto regular = regularOrMissing(targetPath); !regular) return regular.error();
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
    if (auto regular = regularOrMissing(from); !regular) return regular.error();
    if (QFileInfo::exists(to)) return FileError{FileError::Code::alreadyExists, to + QStringLiteral(" : existe déjà")};
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return fromErrno(errno, from);
    return Ok{};
}

Result<Ok, FileError> QtFileSystem::copy(const QString& from, const QString& to) {
    if (auto regular = regularOrMissing(from); !regular) return regular.error();
    QFile f(from);
    if (!f.copy(to)) return fromQt(f.error(), from + QStringLiteral(" : ") + f.errorString());
    return Ok{};
}

Result<Ok, FileError> QtFileSystem::remove(const QString& path) {
    if (auto regular = regularOrMissing(path, /*link*/ true); !regular) return regular.error();
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) return fromErrno(errno, path);
    return Ok{};
}

QStringList QtFileSystem::removeAbandonedTemporaries(const QString& path) {
    static const std::optional<timespec> started = processStart();
    if (!started) return {};
    const QFileInfo info(path);
    const QByteArray base = QFile::encodeName(info.fileName());
    DIR* folder = ::opendir(QFile::encodeName(info.path()).constData());
    if (!folder) return {};
    QStringList removed;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (!isTemporaryOf(name, base)) continue;
        struct stat file {};
        // The entry itself, never what a link leads to.
        if (::fstatat(::dirfd(folder), entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode) ||
            file.st_uid != ::geteuid() || !isBefore(file.st_mtim, *started))
            continue;
        if (::unlinkat(::dirfd(folder), entry->d_name, 0) == 0) removed << info.dir().filePath(QFile::decodeName(name));
    }
    ::closedir(folder);
    return removed;
}

QString QtFileSystem::applicationSupportDirectory() const {
    // XDG data home ($XDG_DATA_HOME, else ~/.local/share), without the application's own suffix.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString QtFileSystem::temporaryDirectory() const { return QDir::tempPath(); }

}  // namespace brim
