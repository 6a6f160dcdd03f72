/*
 * Keeps file contents in a map from path to bytes and directories in a set, and answers the file
 * operations from them. An operation that changes something is logged first, so a failed attempt
 * is in `calls` too. Then come the planned failure and the checks on the path, and the maps change
 * only once these have passed. Paths are compared as plain strings, so two spellings of one path
 * are two entries.
 */
#include "support/fake_file_system.h"

#include <QFileInfo>

namespace brim::test {

namespace {
FileError injected(const QString& what) { return FileError{FileError::Code::ioError, what + QStringLiteral(" : échec simulé")}; }
QString parentOf(const QString& path) { return QFileInfo(path).path(); }
}  // namespace

// Tells whether this call must fail, and uses up one planned failure. After failNext(op, 2) the
// count goes 2, 1, 0: two calls fail and the third passes. A negative count is left as it is, so
// it fails until clearFailures() or another failNext(). The const read() uses it too, hence the
// mutable map.
bool FakeFileSystem::shouldFail(Op op) const {
    auto it = failures_.find(op);
    if (it == failures_.end() || it.value() == 0) return false;
    if (it.value() > 0) --it.value();
    return true;
}

std::optional<FileError> FakeFileSystem::special(const QString& path) const {
    if (!specialFiles.contains(path)) return std::nullopt;
    return FileError{FileError::Code::notRegularFile, path + QStringLiteral(" : n’est pas un fichier ordinaire")};
}

Result<QByteArray, FileError> FakeFileSystem::read(const QString& path, qint64 maxSize) const {
    if (shouldFail(Op::read)) return injected(path);
    if (auto error = special(path)) return *error;
    auto it = files.find(path);
    if (it == files.end()) return FileError{FileError::Code::notFound, path + QStringLiteral(" : fichier introuvable")};
    // A negative maxSize means no limit, and a file of exactly maxSize bytes still passes.
    if (maxSize >= 0 && it.value().size() > maxSize)
        return FileError{FileError::Code::tooLarge, path + QStringLiteral(" : fichier trop volumineux")};
    return it.value();
}

Result<Ok, FileError> FakeFileSystem::writeAtomically(const QString& path, const QByteArray& data) {
    calls << QStringLiteral("write ") + path;
    if (shouldFail(Op::write)) return injected(path);
    if (auto error = special(path)) return *error;
    if (!directories.contains(parentOf(path))) return FileError{FileError::Code::notFound, parentOf(path) + QStringLiteral(" : dossier introuvable")};
    files[path] = data;
    return Ok{};
}

Result<Ok, FileError> FakeFileSystem::createDirectories(const QString& path) {
    calls << QStringLiteral("mkdir ") + path;
    if (shouldFail(Op::createDirectories)) return injected(path);
    if (files.contains(path)) return FileError{FileError::Code::alreadyExists, path};
    // Adds the path and its ancestors: /a/b/c adds /a/b/c, /a/b and /a. The parent of "/" is "/"
    // and that of "." is ".", so without these stops the loop would not end.
    for (QString p = path; !p.isEmpty() && p != QStringLiteral("/") && p != QStringLiteral("."); p = parentOf(p)) directories.insert(p);
    return Ok{};
}

Result<Ok, FileError> FakeFileSystem::move(const QString& from, const QString& to) {
    calls << QStringLiteral("move %1 -> %2").arg(from, to);
    if (shouldFail(Op::move)) return injected(from);
    if (auto error = special(from)) return *error;
    if (!files.contains(from)) return FileError{FileError::Code::notFound, from};
    // Nothing is overwritten; moving a file onto itself ends here too.
    if (files.contains(to)) return FileError{FileError::Code::alreadyExists, to};
    files[to] = files.take(from);
    return Ok{};
}

Result<Ok, FileError> FakeFileSystem::copy(const QString& from, const QString& to) {
    calls << QStringLiteral("copy %1 -> %2").arg(from, to);
    if (shouldFail(Op::copy)) return injected(from);
    if (auto error = special(from)) return *error;
    if (!files.contains(from)) return FileError{FileError::Code::notFound, from};
    if (files.contains(to)) return FileError{FileError::Code::alreadyExists, to};
    files[to] = files[from];
    return Ok{};
}

Result<Ok, FileError> FakeFileSystem::remove(const QString& path) {
    calls << QStringLiteral("remove ") + path;
    if (shouldFail(Op::remove)) return injected(path);
    if (auto error = special(path)) return *error;
    // Removing a path that is not there succeeds as well.
    files.remove(path);
    return Ok{};
}

QStringList FakeFileSystem::removeAbandonedTemporaries(const QString& path) {
    cleaned << path;
    return {};
}

}  // namespace brim::test
