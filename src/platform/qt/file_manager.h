#pragma once
// Showing a file in the user's file manager: the desktop's org.freedesktop.FileManager1 service
// opens a window with the file selected; when that service is missing or fails, the file's folder
// is opened with the desktop's default handler instead. Paths travel as file:// URLs, never
// through a command line.

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace brim {

class LogSink;

// The two desktop services used, replaceable in tests.
struct FileManagerCalls {
    // Called once with whether the file manager took the request; possibly before showItems returns.
    using Done = std::function<void(bool shown)>;

    // org.freedesktop.FileManager1.ShowItems(uris, startupId).
    std::function<void(const QStringList& uris, const QString& startupId, Done done)> showItems;
    // Opens a folder; false when nothing could.
    std::function<bool(const QUrl& folder)> openFolder;

    // ShowItems on `bus` (the session bus by default) and QDesktopServices::openUrl.
    static FileManagerCalls desktop(QDBusConnection bus = QDBusConnection::sessionBus());
};

// The file:// URL of a path, made absolute against the working directory.
QUrl fileUrl(const QString& path);

// Asks the file manager to show `path` selected, with an empty startup id; falls back on opening
// the folder that holds it. A folder that cannot be opened either is logged under "workspace".
void showInFileManager(const QString& path, const FileManagerCalls& calls, LogSink* log = nullptr);

}  // namespace brim
