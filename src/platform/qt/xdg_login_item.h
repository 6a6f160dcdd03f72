#pragma once
// Opening at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<id>.desktop.
// The entry is on when the user's file exists and is not hidden, or when a system entry (in
// $XDG_CONFIG_DIRS) exists that no user file hides. Turning it off removes the user's file, or
// hides a system entry with a user file that says Hidden=true. Plain XDG has no approval step.
// The environment is read on each call.

#include <optional>

#include "platform/file_system.h"
#include "platform/login_item.h"

namespace brim {

class XdgLoginItem final : public LoginItemPort {
public:
    static constexpr const char* defaultApplicationId = "com.ovandel.brimoleta";

    // `executablePath` is the absolute path that the entry starts. `files` is not owned.
    XdgLoginItem(FileSystem& files, QString executablePath,
                 QString applicationId = QString::fromLatin1(defaultApplicationId));

    LoginItemStatus status() const override;
    Result<Ok, LoginItemError> registerLoginItem() override;
    Result<Ok, LoginItemError> unregisterLoginItem() override;

    // The user's entry, and the first system entry found, whether hidden or not.
    QString userEntryPath() const;
    std::optional<QString> systemEntryPath() const;

    // One argument of an Exec line: quoted when it holds a reserved character, with "%" doubled,
    // then escaped as a desktop-file string value.
    static QString execArgument(const QString& argument);

private:
    QString fileName() const;
    bool isHidden(const QString& path) const;
    Result<Ok, LoginItemError> writeUserEntry(bool hidden);

    FileSystem& files_;
    QString executablePath_;
    QString applicationId_;
};

}  // namespace brim
