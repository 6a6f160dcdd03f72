#pragma once
// An in-memory file system. Any operation can be made to fail on demand, since the tests run as
// root and file permissions prove nothing there.

#include <QMap>
#include <QSet>
#include <QStringList>

#include <optional>

#include "platform/file_system.h"

namespace brim::test {

class FakeFileSystem final : public FileSystem {
public:
    enum class Op { read, write, createDirectories, move, copy, remove };

    QMap<QString, QByteArray> files;
    QSet<QString> directories;
    // Names held by something else than a regular file (a named pipe, a device...): they exist,
    // and every operation on them is `notRegularFile`.
    QSet<QString> specialFiles;
    QStringList calls;  // "write /path", "move /a -> /b", ... in order
    QString supportDirectory = QStringLiteral("/home/test/.local/share");
    QString tempDirectory = QStringLiteral("/tmp");

    // The next `times` calls of `op` fail (times < 0: every call).
    void failNext(Op op, int times = 1) { failures_[op] = times; }
    void clearFailures() { failures_.clear(); }

    bool exists(const QString& path) const override {
        return files.contains(path) || directories.contains(path) || specialFiles.contains(path);
    }
    Result<QByteArray, FileError> read(const QString& path, qint64 maxSize = noSizeLimit) const override;
    Result<Ok, FileError> writeAtomically(const QString& path, const QByteArray& data) override;
    Result<Ok, FileError> createDirectories(const QString& path) override;
    Result<Ok, FileError> move(const QString& from, const QString& to) override;
    Result<Ok, FileError> copy(const QString& from, const QString& to) override;
    Result<Ok, FileError> remove(const QString& path) override;
    // Records the path in `cleaned` (not in `calls`: nothing here is ever left half-written);
    // which files qualify is the real file system's business.
    QStringList removeAbandonedTemporaries(const QString& path) override;
    QStringList cleaned;
    QString applicationSupportDirectory() const override { return supportDirectory; }
    QString temporaryDirectory() const override { return tempDirectory; }

private:
    bool shouldFail(Op op) const;
    std::optional<FileError> special(const QString& path) const;
    mutable QMap<Op, int> failures_;
};

}  // namespace brim::test
