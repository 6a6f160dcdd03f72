#pragma once
// File access as the model needs it. The real backend works on QFile/QSaveFile/QDir; tests use a
// fake that can make any single operation fail on demand.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace brim {

struct FileError {
    enum class Code {
        notFound,
        accessDenied,
        alreadyExists,
        ioError,
        notRegularFile,  // a folder, a named pipe, a socket or a device where a file was expected
        tooLarge,        // larger than the reader accepts
        other,
    };
    Code code = Code::other;
    QString description;  // human-readable, for the log
    friend bool operator==(const FileError&, const FileError&) = default;
};

// The data files are regular files. Whatever else has the name of one (a folder, a named pipe, a
// socket, a device) is `notRegularFile` for every operation: it is never opened in a way that
// could block or act on a device, and never moved, copied, replaced or removed, since it is not
// ours.
class FileSystem {
public:
    static constexpr qint64 noSizeLimit = -1;

    virtual ~FileSystem() = default;

    virtual bool exists(const QString& path) const = 0;
    // The whole file; one of more than `maxSize` bytes is `tooLarge` and is not read.
    virtual Result<QByteArray, FileError> read(const QString& path, qint64 maxSize = noSizeLimit) const = 0;
    // Replaces the file in one step: a reader sees the old bytes or the new ones, never a mix.
    virtual Result<Ok, FileError> writeAtomically(const QString& path, const QByteArray& data) = 0;
    // Creates the folder and every missing parent; an existing folder is success.
    virtual Result<Ok, FileError> createDirectories(const QString& path) = 0;
    virtual Result<Ok, FileError> move(const QString& from, const QString& to) = 0;
    virtual Result<Ok, FileError> copy(const QString& from, const QString& to) = 0;
    // A missing file is success.
    virtual Result<Ok, FileError> remove(const QString& path) = 0;
    // Removes what writeAtomically(path) leaves behind when the process is killed during a write:
    // temporary files of its own naming in the folder of `path`, and only regular files of this
    // user last modified before this process started. Returns the paths removed.
    virtual QStringList removeAbandonedTemporaries(const QString& path) = 0;

    // The user's application-data folder (XDG data home) and the temporary folder.
    virtual QString applicationSupportDirectory() const = 0;
    virtual QString temporaryDirectory() const = 0;
};

}  // namespace brim
