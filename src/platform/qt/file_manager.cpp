/*
 * Turns a path into an encoded file URL, hands it to showItems, and lets the answer decide whether
 * openFolder runs and, if that fails too, whether an error is logged. With the desktop calls the
 * answer usually comes from the event loop, so the fallback can run after showInFileManager has
 * returned.
 */
#include "platform/qt/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>

#include "platform/log.h"

namespace brim {

FileManagerCalls FileManagerCalls::desktop(QDBusConnection bus) {
    FileManagerCalls calls;
    calls.showItems = [bus](const QStringList& uris, const QString& startupId, Done done) {
        if (!bus.isConnected()) {
            done(false);
            return;
        }
        QDBusMessage message =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                           QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        message << uris << startupId;
        // Asynchronous: starting a file manager through the bus can take a while.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
        // The watcher has no parent and deletes itself once the answer is in, with deleteLater
        // because it is still emitting the signal then.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [done = std::move(done)](QDBusPendingCallWatcher* w) {
                             done(!w->isError());
                             w->deleteLater();
                         });
    };
    calls.openFolder = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
    return calls;
}

QUrl fileUrl(const QString& path) { return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()); }

void showInFileManager(const QString& path, const FileManagerCalls& calls, LogSink* log) {
    const QString uri = QString::fromLatin1(fileUrl(path).toEncoded());
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    // The callback holds copies of openFolder and folder, as calls may be gone by the time it
    // runs; log is a bare pointer and must live until then.
    calls.showItems({uri}, QString(), [openFolder = calls.openFolder, folder, log](bool shown) {
        if (shown) return;
        if (!openFolder(folder)) {
            Logger(QStringLiteral("workspace"), log)
                .error(QStringLiteral("Aucun gestionnaire de fichiers n’a pu ouvrir %1").arg(folder.toLocalFile()));
        }
    });
}

}  // namespace brim
