/*
 * Finds the settings program and starts it on its accounts panel, using Qt's own executable search
 * or detached start in place of whichever callable is empty.
 */
#include "platform/qt/online_accounts_settings.h"

#include <QProcess>
#include <QStandardPaths>

namespace brim {

bool openOnlineAccountsSettings(const ProgramLauncher& launch, const ProgramFinder& find) {
    const QString name = QStringLiteral("gnome-control-center");
    const QString program = find ? find(name) : QStandardPaths::findExecutable(name);
    if (program.isEmpty()) return false;
    const QStringList arguments{QStringLiteral("online-accounts")};
    if (launch) return launch(program, arguments);
    return QProcess::startDetached(program, arguments);
}

}  // namespace brim
