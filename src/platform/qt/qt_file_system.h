/*
 * Puts the file system port on Qt path helpers and POSIX calls, and keeps no state between calls.
 * Operations that can fail return a Result carrying an error code and a French description, so
 * callers test the result before using it.
 */
#pragma once

#include "platform/file_system.h"

namespace brim {

class QtFileSystem final : public FileSystem {
public:
    bool exists(const QString& path) const override;
    Result<QByteArray, FileError> read(const QString& path, qint64 maxSize = noSizeLimit) const override;
    // An existing target that is not a regular file is refused before any temporary file is
    // created.
    Result<Ok, FileError> writeAtomically(const QString& path, const QByteArray& data) override;
    Result<Ok, FileError> createDirectories(const QString& path) override;
    Result<Ok, FileError> move(const QString& from, const QString& to) override;
    Result<Ok, FileError> copy(const QString& from, const QString& to) override;
    Result<Ok, FileError> remove(const QString& path) override;
    QStringList removeAbandonedTemporaries(const QString& path) override;
    QString applicationSupportDirectory() const override;
    QString temporaryDirectory() const override;
};

}  // namespace brim
