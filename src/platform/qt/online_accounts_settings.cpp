#include "platform/qt/online_accounts_settings.h"

#include <QProcess>
#include <QStandardPaths>

namespace brim {

namespace {

struct AccountSettingsProgram {
    const char* name;
    const char* argument;
};

// In order of preference: the account source reads GNOME's online accounts.
constexpr AccountSettingsProgram programs[] = {
    {"gnome-control-center", "online-accounts"},
    {"systemsettings", "kcm_kaccounts"},
    {"systemsettings5", "kcm_kaccounts"},
};

}  // namespace

bool openOnlineAccountsSettings(const ProgramLauncher& launch, const ProgramFinder& find) {
    for (const AccountSettingsProgram& candidate : programs) {
        const QString name = QString::fromLatin1(candidate.name);
        const QString program = find ? find(name) : QStandardPaths::findExecutable(name);
        if (program.isEmpty()) continue;
        const QStringList arguments{QString::fromLatin1(candidate.argument)};
        return launch ? launch(program, arguments) : QProcess::startDetached(program, arguments);
    }
    return false;
}

}  // namespace brim
