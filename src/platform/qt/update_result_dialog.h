#pragma once
// The small window that tells the user what a check for updates found: a newer version with a
// button that opens its download page in the browser, "up to date", or why the check failed.
// Nothing is ever downloaded from here.

#include <QUrl>

#include <functional>

#include "platform/qt/update_feed.h"

class QMessageBox;
class QWidget;

namespace brim {

// Builds the dialog without showing it; it deletes itself when closed. The open button exists
// only for a newer version whose page is an https address, and calls `openPage` with it.
QMessageBox* makeUpdateResultDialog(const UpdateCheckResult& result, std::function<void(const QUrl&)> openPage,
                                    QWidget* parent = nullptr);

// Shows the dialog for `result`, non-modal and in front; one replaces the one before.
void showUpdateResultDialog(const UpdateCheckResult& result);

// Opens `url` in the user's browser when it is an https address; returns false, opening nothing,
// otherwise.
bool openDownloadPage(const QUrl& url);

}  // namespace brim
