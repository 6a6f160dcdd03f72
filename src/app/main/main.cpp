// Brimoleta: sticky notes floating above every window.
#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>

#include "app/app_delegate.h"
#include "app/desktop_entry.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "model/strings.h"

int main(int argc, char** argv) {
    // The notes are X11 windows; under a Wayland session they run through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimoleta"));
    QApplication::setApplicationVersion(QStringLiteral(BRIMOLETA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.ovandel.brimoleta"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(brim::Strings::appName());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption action(QStringLiteral("action"),
                                    QStringLiteral("Demande à Brimoleta déjà ouvert : new-note, toggle-all, settings ou about."),
                                    QStringLiteral("nom"));
    const QCommandLineOption install(QStringLiteral("install-desktop-entry"),
                                     QStringLiteral("Installe le lanceur et l’icône de Brimoleta pour l’utilisateur, puis quitte."));
    parser.addOption(action);
    parser.addOption(install);
    parser.process(app);

    QTextStream err(stderr);
    if (parser.isSet(install)) {
        const auto installed = brim::installDesktopEntry(QCoreApplication::applicationFilePath());
        if (!installed) {
            err << "Installation du lanceur impossible : " << installed.error().description << "\n";
            return 1;
        }
        return 0;
    }

    const QString request = parser.isSet(action) ? parser.value(action) : QStringLiteral("reopen");
    if (!brim::SingleInstance::knownRequests().contains(request)) {
        err << "Action inconnue : " << request << "\n";
        return 2;
    }

    // One instance per user: a later launch hands its request to the running one and exits.
    brim::SingleInstance instance;
    switch (instance.launch(request)) {
    case brim::SingleInstance::Launch::handedOver: return 0;
    case brim::SingleInstance::Launch::noAnswer:
        err << "Brimoleta est déjà ouvert mais ne répond pas : la demande « " << request << " » ne lui est pas parvenue.\n";
        return 1;
    case brim::SingleInstance::Launch::running: break;
    }
    if (!instance.errorString().isEmpty())
        err << "Brimoleta risque de ne pas recevoir les demandes des lancements suivants : " << instance.errorString() << "\n";

    brim::AppDelegate delegate(QCoreApplication::applicationFilePath());
    instance.onRequest = [&delegate](const QString& r) { delegate.handleRequest(r); };

    // Logging out, `kill` or Ctrl+C quit through the usual path, so the notes are saved.
    brim::TerminationSignals signals([](int) { QCoreApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] { delegate.applicationWillTerminate(); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [&delegate](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) delegate.applicationDidResignActive();
    });

    QMetaObject::invokeMethod(&app, [&delegate, &parser, &action, &request] {
        delegate.applicationDidFinishLaunching();
        // A first launch asked for an action of the launcher menu: do it once running.
        if (parser.isSet(action)) delegate.handleRequest(request);
    }, Qt::QueuedConnection);
    return app.exec();
}
