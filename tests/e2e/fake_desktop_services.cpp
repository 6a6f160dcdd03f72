// Desktop services for an end-to-end test, on the session bus of the environment: the
// online-accounts service with one Nextcloud account on the server at SERVER_URI (published as
// the daemon does: dav://.../remote.php/webdav/), and logind's manager, which says that the
// computer woke up each time a line "wake" arrives on standard input.
//   fake_desktop_services ACCOUNT_ID SERVER_URI USER PASSWORD
// Prints "ready" once both names are taken.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

#include "support/fake_goa_service.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: fake_desktop_services ACCOUNT_ID SERVER_URI USER PASSWORD\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    brim::test::FakeGoaService accounts(bus);
    if (!accounts.publish() || !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "cannot take the service names\n");
        return 1;
    }
    accounts.put(brim::test::FakeGoaService::Account{args.at(1), QStringLiteral("nextcloud"), args.at(3), args.at(2), args.at(4), false, false});

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        line[n] = 0;
        if (QByteArray(line).trimmed() == "wake") {
            QDBusMessage wake = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                                                           QStringLiteral("PrepareForSleep"));
            wake << false;
            bus.send(wake);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
