#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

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
