#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/qt/qt_file_system.h"
#include "platform/system_error.h"

namespace brim {
namespace {

class QtFileSystemTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QtFileSystem files;
    QString path(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(QtFileSystemTest, WritesAtomicallyKeepingTheModeOfTheFileItReplaces) {
    const QString notes = path("notes.json");
    ASSERT_TRUE(files.writeAtomically(notes, "un").ok());
    ASSERT_EQ(::chmod(QFile::encodeName(notes).constData(), 0640), 0);
    ASSERT_TRUE(files.writeAtomically(notes, "deux").ok());
    EXPECT_EQ(files.read(notes).value(), "deux");
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(notes).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), QStringList{"notes.json"});  // no temporary file left behind
}

// A disk that fills up: the write fails with the system's reason in French, and the old file is
// untouched. The size limit of the process stands in for the full disk.
TEST_F(QtFileSystemTest, AFailedWriteNamesTheSystemsReasonAndKeepsTheOldFile) {
    const QString notes = path("notes.json");
    ASSERT_TRUE(files.writeAtomically(notes, "ancien").ok());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto written = files.writeAtomically(notes, QByteArray(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, FileError::Code::ioError);
    EXPECT_EQ(written.error().description, notes + " : Fichier trop volumineux");
    EXPECT_EQ(files.read(notes).value(), "ancien");
    EXPECT_EQ(entries(), QStringList{"notes.json"});
}

TEST_F(QtFileSystemTest, FoldersAreMadeWithTheirParentsOrTheReasonIsGiven) {
    EXPECT_TRUE(files.createDirectories(path("a/b/c")).ok());
    EXPECT_TRUE(QFileInfo(path("a/b/c")).isDir());
    EXPECT_TRUE(files.createDirectories(path("a/b/c")).ok());

    ASSERT_TRUE(files.writeAtomically(path("fichier"), "x").ok());
    const auto underAFile = files.createDirectories(path("fichier/d/e"));
    ASSERT_FALSE(underAFile.ok());
    EXPECT_EQ(underAFile.error().description, path("fichier") + " : n’est pas un dossier");
}

// Something else than a regular file under the name of a data file: a named pipe (opening it to
// read waits for a writer for ever), a folder, a socket, a device behind a link. Nothing waits,
// nothing is read from a device, and none of it is moved, copied, replaced or removed.
TEST_F(QtFileSystemTest, WhatIsNotARegularFileIsNeverOpenedNorTouched) {
    const QString pipe = path("tube");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = path("dossier");
    ASSERT_TRUE(QDir(dir.path()).mkdir("dossier"));
    const QString device = path("zero");
    ASSERT_TRUE(QFile::link("/dev/zero", device));
    const QString socketPath = path("socket");
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, QFile::encodeName(socketPath).constData());
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    for (const auto& [special, kind] : {std::pair{pipe, "un tube nommé"}, std::pair{folder, "un dossier"},
                                        std::pair{device, "un périphérique"}, std::pair{socketPath, "une socket"}}) {
        SCOPED_TRACE(special.toStdString());
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(special).constData(), &before), 0);
        const auto read = files.read(special);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, FileError::Code::notRegularFile);
        EXPECT_EQ(read.error().description, special + " : n’est pas un fichier ordinaire mais " + kind);
        EXPECT_EQ(files.writeAtomically(special, "x").error().code, FileError::Code::notRegularFile);
        EXPECT_EQ(files.move(special, path("ailleurs")).error().code, FileError::Code::notRegularFile);
        EXPECT_EQ(files.copy(special, path("ailleurs")).error().code, FileError::Code::notRegularFile);
        if (special != device) {  // a link goes as a link, whatever it leads to
            EXPECT_EQ(files.remove(special).error().code, FileError::Code::notRegularFile);
        }
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(special).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_FALSE(QFileInfo::exists(path("ailleurs")));
    ::close(socketFd);
}

// A file larger than the reader accepts is refused on its size, without being read: a sparse
// file of 1 GiB takes no time. Up to the limit it reads whole.
TEST_F(QtFileSystemTest, AFileLargerThanTheLimitIsNotRead) {
    const QString huge = path("notes.json");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(1) << 30));
    }
    const auto refused = files.read(huge, 32 << 20);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, FileError::Code::tooLarge);
    EXPECT_EQ(refused.error().description, huge + " : fichier trop volumineux (1073741824 octets, 33554432 au plus)");

    ASSERT_TRUE(files.writeAtomically(huge, QByteArray(1000, 'n')).ok());
    EXPECT_EQ(files.read(huge, 1000).value(), QByteArray(1000, 'n'));
    EXPECT_EQ(files.read(huge, 999).error().code, FileError::Code::tooLarge);
}

// A write killed half-way leaves its temporary file, a full copy of the notes. What the next run
// removes: files of that very naming, beside the file asked about, regular, this user's, and
// older than the process. Everything else stays.
TEST_F(QtFileSystemTest, OnlyTemporariesAbandonedBeforeTheLaunchAreRemoved) {
    const QString notes = path("notes.json");
    // A real one: a write killed in the middle (the file size limit's signal kills the child).
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_DFL);
        files.writeAtomically(notes, QByteArray(100000, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(entries().size(), 1);
    const QString killed = entries().first();

    const auto make = [&](const QString& name, qint64 secondsAgo) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write("copie");
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    };
    const auto age = [&](const QString& name, qint64 secondsAgo) {
        const QString p = path(name);
        timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - secondsAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    age(killed, 3600);
    make(".notes.json.1a2b3c4d", 3600);
    make(".notes.json.0", 60);
    make(".notes.json.c0ffee", -5);          // newer than the launch
    make(".notes.json.1A2B3C4D", 3600);      // not our spelling
    make(".notes.json.123456789", 3600);     // nine digits
    make(".notes.json.", 3600);
    make(".notes.json.1a2b.tmp", 3600);
    make(".icloud.json.1a2b3c4d", 3600);     // another file's, not asked about
    make("notes.json.corrompu-20250301-083000-1A2B3C4D", 3600);  // a backup, the user's
    ASSERT_TRUE(QDir(dir.path()).mkdir(".notes.json.dead"));
    age(".notes.json.dead", 3600);
    ASSERT_TRUE(QFile::link(path("notes.json.corrompu-20250301-083000-1A2B3C4D"), path(".notes.json.beef")));
    age(".notes.json.beef", 3600);
    make(".notes.json.face", 3600);
    ASSERT_EQ(::chown(QFile::encodeName(path(".notes.json.face")).constData(), 65534, 65534), 0);  // another user's
    ASSERT_TRUE(QDir(dir.path()).mkdir("ailleurs"));
    make("ailleurs/.notes.json.abc", 3600);

    QStringList removed = files.removeAbandonedTemporaries(notes);
    removed.sort();
    QStringList expected{path(killed), path(".notes.json.0"), path(".notes.json.1a2b3c4d")};
    expected.sort();
    EXPECT_EQ(removed, expected);
    for (const QString& gone : expected) EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(), 11);
    EXPECT_TRUE(QFileInfo::exists(path("ailleurs/.notes.json.abc")));
}

TEST(SystemErrorDescription, InFrenchWhateverTheLocale) {
    EXPECT_EQ(systemErrorDescription(ENOSPC), "Aucun espace disponible sur le périphérique");
    EXPECT_EQ(systemErrorDescription(EDQUOT), "Quota d’espace disque dépassé");
    EXPECT_EQ(systemErrorDescription(EACCES), "Permission refusée");
    EXPECT_EQ(systemErrorDescription(EROFS), "Système de fichiers accessible en lecture seule");
    // Without a French wording: the system's text and the number, never "unknown error".
    EXPECT_TRUE(systemErrorDescription(EPROTO).startsWith(QString("erreur système %1 (").arg(EPROTO)));
}

}  // namespace
}  // namespace brim
