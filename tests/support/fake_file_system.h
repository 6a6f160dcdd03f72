#pragma once
// An in-memory file system. Any operation can be made to fail on demand, since the tests run as
// root and file permissions prove nothing there.

#include <QMap>
#include <QSet>
#include <QStringList>

#include "platform/file_system.h"

namespace brim::test {

class FakeFileSystem final : public FileSystem {
public:
    enum class Op { read, write, createDirectories, move, copy, remove };

    QMap<QString, QByteArray> files;
    QSet<QString> directories;
    QStringList calls;  // "write /path", "move /a -> /b", ... in order
    QString supportDirectory = QStringLiteral("/home/test/.local/share");
    QString tempDirectory = QStringLiteral("/tmp");

    // The next `times` calls of `op` fail (times < 0: every call).
    void failNext(Op op, int times = 1) { failures_[op] = times; }
    void clearFailures() { failures_.clear(); }

    bool exists(const QString& path) const override { return files.contains(path) || directories.contains(path); }
    Result<QByteArray, FileError> read(const QString& path) const override;
    Result<Ok, FileError> writeAtomically(const QString& path, const QByteArray& data) override;
    Result<Ok, FileError> createDirectories(const QString& path) override;
    Result<Ok, FileError> move(const QString& from, const QString& to) override;
    Result<Ok, FileError> copy(const QString& from, const QString& to) override;
    Result<Ok, FileError> remove(const QString& path) override;
    QString applicationSupportDirectory() const override { return supportDirectory; }
    QString temporaryDirectory() const override { return tempDirectory; }

private:
    bool shouldFail(Op op) const;
    mutable QMap<Op, int> failures_;
};

}  // namespace brim::test
