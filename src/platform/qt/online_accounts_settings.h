#pragma once
// Opens the desktop's online-accounts settings, where the user adds or repairs the account that
// synchronisation uses: GNOME's (`gnome-control-center online-accounts`), else KDE's
// (`systemsettings kcm_kaccounts`, or `systemsettings5` on Plasma 5), whichever is installed
// first, started detached and without a shell.

#include <QString>
#include <QStringList>

#include <functional>

namespace brim {

// Starts `program` (a full path) with `arguments`, detached; true when it started.
using ProgramLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;

// Finds `name` on the search path; empty when it is not installed.
using ProgramFinder = std::function<QString(const QString& name)>;

// True when the settings were started. Nothing happens when no such program is installed.
bool openOnlineAccountsSettings(const ProgramLauncher& launch = {}, const ProgramFinder& find = {});

}  // namespace brim
