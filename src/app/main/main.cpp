// Brimoleta: sticky notes floating above every window.
#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>
#include <QThreadPool>

#include <cstring>

#include "app/app_delegate.h"
#include "settings/settings_window_controller.h"
#include "app/desktop_entry.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "model/strings.h"
#include "platform/qt/qt_translations.h"

namespace {

// Options that print or write something and quit: they show no window and must work without a
// display (in a terminal without X, on a build machine).
bool needsNoDisplay(int argc, char** argv) {
    static const char* const offline[] = {"--install-desktop-entry", "--version", "-v", "--help", "-h"};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        for (const char* option : offline)
            if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

// Whether an X display is named, in the environment or on the command line (Qt's -display).
bool displayNamed(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-display") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The token of this launch, which the launcher set for the window it expects: read before Qt
    // takes DESKTOP_STARTUP_ID for its own first window, and not handed down to programs started
    // from here.
    const QString launchToken = qEnvironmentVariableIsEmpty("DESKTOP_STARTUP_ID")
                                    ? qEnvironmentVariable("XDG_ACTIVATION_TOKEN")
                                    : qEnvironmentVariable("DESKTOP_STARTUP_ID");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    if (needsNoDisplay(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // The notes are X11 windows; under a Wayland session they run through XWayland.
        if (!displayNamed(argc, argv)) {
            QTextStream(stderr) << "Aucun affichage X11 : Brimoleta se lance dans une session graphique "
                                   "(X11, ou XWayland sous Wayland).\n";
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimoleta"));
    QApplication::setApplicationVersion(QStringLiteral(BRIMOLETA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.ovandel.brimoleta"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(brim::applicationWindowIcon());
    brim::installQtFrenchTranslations(app);
    // Qt's raster engine splits large fills and image copies over the global thread pool. For the
    // small surfaces of this program, waking the pool's threads costs more than the work it
    // shares out (a quarter of the CPU of the settings window's animations): it all stays on the
    // main thread. Nothing else of the program uses the pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);

    QCommandLineParser parser;
    parser.setApplicationDescription(brim::Strings::appName());
    // Qt's own help option describes itself in English.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Affiche cette aide."));
    parser.addOption(help);
    parser.addVersionOption();
    const QCommandLineOption action(QStringLiteral("action"),
                                    QStringLiteral("Demande à Brimoleta déjà ouvert : new-note, toggle-all, about ou settings."),
                                    QStringLiteral("nom"));
    const QCommandLineOption install(QStringLiteral("install-desktop-entry"),
                                     QStringLiteral("Installe le lanceur et l’icône de Brimoleta pour l’utilisateur, puis quitte."));
    parser.addOption(action);
    parser.addOption(install);
    parser.process(app);
    if (parser.isSet(help)) parser.showHelp(0);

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
    switch (instance.launch(request, std::chrono::seconds(10), launchToken)) {
    case brim::SingleInstance::Launch::handedOver: return 0;
    case brim::SingleInstance::Launch::noAnswer:
        err << "Brimoleta est déjà ouvert mais ne répond pas : la demande « " << request << " » ne lui est pas parvenue.\n";
        return 1;
    case brim::SingleInstance::Launch::running: break;
    }
    if (!instance.errorString().isEmpty())
        err << "Brimoleta risque de ne pas recevoir les demandes des lancements suivants : " << instance.errorString() << "\n";

    brim::AppDelegate delegate(QCoreApplication::applicationFilePath(), brim::settingsWindowFactories());
    instance.onRequest = [&delegate](const QString& r, const QString& token) { delegate.handleRequest(r, token); };

    // Logging out, `kill` or Ctrl+C quit through the usual path, so the notes are saved.
    brim::TerminationSignals signals([&delegate](int) { delegate.quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] { delegate.applicationWillTerminate(); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [&delegate](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) delegate.applicationDidResignActive();
    });

    QMetaObject::invokeMethod(&app, [&delegate, &parser, &action, &request, &launchToken] {
        delegate.applicationDidFinishLaunching();
        // A first launch asked for an action of the launcher menu: do it once running.
        if (parser.isSet(action)) delegate.handleRequest(request, launchToken);
    }, Qt::QueuedConnection);
    return app.exec();
}
