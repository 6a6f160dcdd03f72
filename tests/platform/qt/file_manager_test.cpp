// Showing a file in the file manager: the fallback on opening the folder, the URLs handed over,
// and the real D-Bus request against a stand-in file manager on a private bus.
#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDir>
#include <QTest>
#include <optional>

#include "platform/qt/file_manager.h"
#include "support/private_bus.h"
#include "support/qstring_printer.h"
#include "support/recording_log.h"

namespace brim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// File-manager calls that record what they are asked; ShowItems answers when the test says so.
struct RecordedCalls {
    QList<QStringList> shownUris;
    QStringList startupIds;
    QList<QUrl> openedFolders;
    FileManagerCalls::Done pendingAnswer;
    bool folderOpens = true;

    FileManagerCalls calls() {
        FileManagerCalls c;
        c.showItems = [this](const QStringList& uris, const QString& startupId, FileManagerCalls::Done done) {
            shownUris.append(uris);
            startupIds.append(startupId);
            pendingAnswer = std::move(done);
        };
        c.openFolder = [this](const QUrl& folder) {
            openedFolders.append(folder);
            return folderOpens;
        };
        return c;
    }
};

TEST(ShowInFileManager, FileManagerThatTakesTheRequestLeavesTheFolderAlone) {
    RecordedCalls recorded;
    showInFileManager("/home/ana/.local/share/Brimoleta/notes.json", recorded.calls());
    EXPECT_THAT(recorded.shownUris, ElementsAre(QStringList{"file:///home/ana/.local/share/Brimoleta/notes.json"}));
    EXPECT_THAT(recorded.startupIds, ElementsAre(QString()));
    ASSERT_TRUE(recorded.pendingAnswer);
    recorded.pendingAnswer(true);
    EXPECT_THAT(recorded.openedFolders, IsEmpty());
}

TEST(ShowInFileManager, RefusalOpensTheFolderOnlyWhenTheAnswerComes) {
    RecordedCalls recorded;
    test::RecordingLogSink log;
    showInFileManager("/home/ana/Brimoleta/notes.json", recorded.calls(), &log);
    EXPECT_THAT(recorded.openedFolders, IsEmpty());
    recorded.pendingAnswer(false);
    EXPECT_THAT(recorded.openedFolders, ElementsAre(QUrl("file:///home/ana/Brimoleta")));
    EXPECT_THAT(log.lines, IsEmpty());
}

TEST(ShowInFileManager, FolderThatCannotBeOpenedEitherIsLogged) {
    RecordedCalls recorded;
    recorded.folderOpens = false;
    test::RecordingLogSink log;
    showInFileManager("/srv/notes/notes.json", recorded.calls(), &log);
    recorded.pendingAnswer(false);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0].category, "workspace");
    EXPECT_EQ(log.lines[0].level, LogLevel::error);
    EXPECT_TRUE(log.lines[0].message.contains("/srv/notes")) << log.lines[0].message.toStdString();
}

TEST(ShowInFileManager, PathsTravelAsEncodedFileUrls) {
    struct Case {
        QString path;
        QString uri;
        QString folder;
    };
    const QList<Case> cases = {
        {"/tmp/a b/#1 100%?.json", "file:///tmp/a%20b/%231%20100%25%3F.json", "/tmp/a b"},
        {"/tmp/notes-é/n.json", "file:///tmp/notes-%C3%A9/n.json", "/tmp/notes-é"},
        {"/tmp/$(touch x); `y` 'z'.json", "file:///tmp/$(touch%20x);%20%60y%60%20'z'.json", "/tmp"},
        {"notes.json", QString::fromLatin1(QUrl::fromLocalFile(QDir::current().filePath("notes.json")).toEncoded()),
         QDir::currentPath()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        RecordedCalls recorded;
        showInFileManager(c.path, recorded.calls());
        ASSERT_EQ(recorded.shownUris.size(), 1);
        EXPECT_THAT(recorded.shownUris[0], ElementsAre(c.uri));
        recorded.pendingAnswer(false);
        ASSERT_EQ(recorded.openedFolders.size(), 1);
        EXPECT_EQ(recorded.openedFolders[0].toLocalFile(), c.folder);
        EXPECT_EQ(recorded.openedFolders[0].scheme(), "file");
    }
}

// A file manager on the bus, answering ShowItems.
class StandInFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> uris;
    QStringList startupIds;
    bool refuse = false;

public Q_SLOTS:
    void ShowItems(const QStringList& items, const QString& startupId) {
        uris.append(items);
        startupIds.append(startupId);
        if (refuse) sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
    }
};

// Waits, processing events, until `condition` holds; the limit only keeps a failing test from
// hanging.
template <typename Condition>
bool eventually(Condition condition) {
    return QTest::qWaitFor(condition, 10000);
}

// A private bus of its own, without service activation, so that no real file manager starts.
class FileManagerOnTheBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.start()) GTEST_SKIP() << bus_.error().toStdString();
        client_ = bus_.connect("brim-file-manager-client");
        service_ = bus_.connect("brim-file-manager-service");
        ASSERT_TRUE(client_.isConnected() && service_.isConnected());
    }

    void startFileManager() {
        ASSERT_TRUE(service_.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service_.registerService("org.freedesktop.FileManager1"));
    }
    // ShowItems through the application's bus call; none when no answer came.
    std::optional<bool> askToShow(const QStringList& uris) {
        std::optional<bool> answer;
        FileManagerCalls::desktop(client_).showItems(uris, QString(), [&](bool shown) { answer = shown; });
        eventually([&] { return answer.has_value(); });
        return answer;
    }
    // The bus calls of the application, with the folder opening recorded.
    FileManagerCalls calls() {
        FileManagerCalls c = FileManagerCalls::desktop(client_);
        c.openFolder = [this](const QUrl& folder) {
            openedFolders.append(folder);
            return true;
        };
        return c;
    }

    StandInFileManager fileManager;
    QList<QUrl> openedFolders;
    test::PrivateBus bus_;
    QDBusConnection client_{QString()};
    QDBusConnection service_{QString()};
};

TEST_F(FileManagerOnTheBus, ShowItemsReachesTheFileManagerAndItsAnswerComesBack) {
    startFileManager();
    const QStringList uris{"file:///tmp/Brimoleta%20notes/notes.json"};
    EXPECT_EQ(askToShow(uris), true);
    EXPECT_THAT(fileManager.uris, ElementsAre(uris));
    EXPECT_THAT(fileManager.startupIds, ElementsAre(QString()));
}

TEST_F(FileManagerOnTheBus, ErrorOrMissingServiceIsARefusal) {
    EXPECT_EQ(askToShow({"file:///tmp/notes.json"}), false);
    fileManager.refuse = true;
    startFileManager();
    EXPECT_EQ(askToShow({"file:///tmp/notes.json"}), false);
    EXPECT_EQ(fileManager.uris.size(), 1);
}

TEST_F(FileManagerOnTheBus, FileIsShownThroughTheBusOrItsFolderOpens) {
    startFileManager();
    showInFileManager("/tmp/Brimoleta notes/notes.json", calls());
    ASSERT_TRUE(eventually([&] { return !fileManager.uris.isEmpty(); }));
    EXPECT_THAT(fileManager.uris, ElementsAre(QStringList{"file:///tmp/Brimoleta%20notes/notes.json"}));

    fileManager.refuse = true;
    showInFileManager("/tmp/Brimoleta/notes.json", calls());
    EXPECT_TRUE(eventually([&] { return !openedFolders.isEmpty(); }));
    EXPECT_THAT(openedFolders, ElementsAre(QUrl::fromLocalFile("/tmp/Brimoleta")));
}

TEST(ShowInFileManager, WithoutABusTheFolderOpensAtOnce) {
    FileManagerCalls c = FileManagerCalls::desktop(QDBusConnection(QStringLiteral("brim-no-such-connection")));
    QList<QUrl> opened;
    c.openFolder = [&](const QUrl& folder) {
        opened.append(folder);
        return true;
    };
    showInFileManager("/tmp/Brimoleta/notes.json", c);
    EXPECT_THAT(opened, ElementsAre(QUrl::fromLocalFile("/tmp/Brimoleta")));
}

}  // namespace
}  // namespace brim

#include "file_manager_test.moc"
