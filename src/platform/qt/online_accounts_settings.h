#pragma once
// Opens the desktop's online-accounts settings, where the user adds or repairs the account that
// synchronisation uses: `gnome-control-center online-accounts`, started detached and without a
// shell, when the program is installed. Only GNOME's panel will do: the account source reads GNOME
// Online Accounts, and the panels of other desktops (KDE's) keep their accounts elsewhere.

#include <QString>
#include <QStringList>

#include <functional>

namespace brim {

// Starts `program` (a full path) with `arguments`, detached; true when it started.
using ProgramLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;

// Finds `name` on the search path; empty when it is not installed.
using ProgramFinder = std::function<QString(const QString& name)>;

// True when the settings were started. Nothing happens when the program is missing.
bool openOnlineAccountsSettings(const ProgramLauncher& launch = {}, const ProgramFinder& find = {});

}  // namespace brim
