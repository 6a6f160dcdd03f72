#pragma once
// File access as the model needs it. The real backend works on QFile/QSaveFile/QDir; tests use a
// fake that can make any single operation fail on demand.

#include <QByteArray>
#include <QString>

#include "platform/result.h"

namespace brim {

struct FileError {
    enum class Code { notFound, accessDenied, alreadyExists, ioError, other };
    Code code = Code::other;
    QString description;  // human-readable, for the log
    friend bool operator==(const FileError&, const FileError&) = default;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual bool exists(const QString& path) const = 0;
    virtual Result<QByteArray, FileError> read(const QString& path) const = 0;
    // Replaces the file in one step: a reader sees the old bytes or the new ones, never a mix.
    virtual Result<Ok, FileError> writeAtomically(const QString& path, const QByteArray& data) = 0;
    // Creates the folder and every missing parent; an existing folder is success.
    virtual Result<Ok, FileError> createDirectories(const QString& path) = 0;
    virtual Result<Ok, FileError> move(const QString& from, const QString& to) = 0;
    virtual Result<Ok, FileError> copy(const QString& from, const QString& to) = 0;
    virtual Result<Ok, FileError> remove(const QString& path) = 0;

    // The user's application-data folder (XDG data home) and the temporary folder.
    virtual QString applicationSupportDirectory() const = 0;
    virtual QString temporaryDirectory() const = 0;
};

}  // namespace brim
