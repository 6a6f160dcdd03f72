// Brimoleta: sticky notes floating above every window. This is the application, brimoleta-app;
// the launcher program brimoleta beside it (launcher.cpp) starts it, or hands a later launch's
// request to the one that runs. Started directly it does both itself.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <QThreadPool>

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "app/app_controller.h"
#include "app/app_delegate.h"
#include "settings/settings_window_controller.h"
#include "app/desktop_entry.h"
#include "app/quick_quit.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "model/notes_store.h"
#include "sync/cloud_sync.h"
#include "model/strings.h"
#include "platform/launch_token_text.h"
#include "platform/qt/qt_translations.h"
#include "platform/x11/x11_drawing_stop.h"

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

// The program that the desktop entry and the login item start: the launcher beside this one.
QString launcherPath() {
    const QString own = QCoreApplication::applicationFilePath();
    const QString launcher = QFileInfo(own).dir().filePath(QStringLiteral("brimoleta"));
    return QFileInfo(launcher).isExecutable() ? launcher : own;
}

}  // namespace

int main(int argc, char** argv) {
    // From the very start a termination signal means a clean quit, even while the notes load.
    brim::TerminationSignals::catchFromNowOn();
    // The token of this launch, which the launcher set for the window it expects: read before Qt
    // takes DESKTOP_STARTUP_ID for its own first window, and not handed down to programs started
    // from here.
    const QString launchToken = QString::fromLocal8Bit(brim::launchTokenFromEnvironment());
    qunsetenv("XDG_ACTIVATION_TOKEN");

    const bool offline = needsNoDisplay(argc, argv);
    // One instance per user: a later launch hands its request to the running one and exits. The
    // launcher program has done that already and hands its lock over; started directly, this
    // program does it before it loads anything of the display.
    brim::SingleInstance instance;
    bool isInstance = false;
    if (!offline) {
        isInstance = instance.adoptInheritedLock();
        const std::optional<std::string> plain = brim::instance::plainLaunchRequest(argc, argv);
        if (!isInstance && plain && brim::instance::isKnownRequest(*plain)) {
            const brim::instance::Launch launch =
                instance.launch(QString::fromStdString(*plain), std::chrono::seconds(10), launchToken);
            if (!launch.runsAsInstance) return brim::instance::reportHandOff(launch.handOff, *plain);
            isInstance = true;
        }
    }

    if (offline) {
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
    // small surfaces of this program, waking many of the pool's threads costs more than the work
    // it shares out (a quarter of the CPU of the settings window's animations): one thread does
    // the pieces while the main thread waits (Qt hands them to the pool whatever its size). Nothing
    // else of the program uses the pool.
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
        const auto installed = brim::installDesktopEntry(launcherPath());
        if (!installed) {
            err << "Installation du lanceur impossible : " << installed.error().description << "\n";
            return 1;
        }
        return 0;
    }

    const QString request = parser.isSet(action) ? parser.value(action) : QStringLiteral("reopen");
    if (!brim::instance::isKnownRequest(request.toStdString())) {
        err << "Action inconnue : " << request << "\n";
        return 2;
    }

    if (!isInstance) {
        // Options of Qt's own (-display...) came with the request: handed over only now.
        const brim::instance::Launch launch = instance.launch(request, std::chrono::seconds(10), launchToken);
        if (!launch.runsAsInstance) {
            err.flush();
            return brim::instance::reportHandOff(launch.handOff, request.toStdString());
        }
    }
    instance.listen();
    if (!instance.errorString().isEmpty())
        err << "Brimoleta risque de ne pas recevoir les demandes des lancements suivants : " << instance.errorString() << "\n";
    err.flush();

    // Told to quit while starting: nothing was loaded or changed, nothing to save.
    if (brim::TerminationSignals::arrived()) return 0;

    brim::AppDelegate delegate(launcherPath(), brim::settingsWindowFactories());
    instance.onRequest = [&delegate](const QString& r, const QString& token) { delegate.handleRequest(r, token); };
    // Once everything is written, the process ends at once: the lock and the socket are given up
    // for the next launch, and the windows go with the X connection rather than one by one.
    delegate.terminateProcess = [&instance] {
        brim::quick_quit::disarm();
        instance.release();
        std::fflush(nullptr);
        ::_exit(0);
    };
    // A termination signal that finds nothing to write ends the process from its handler, without
    // waiting for the main loop (app/quick_quit.h): what may leave something unwritten says so
    // first, and the main thread says when everything is written.
    const auto nothingLeft = [&delegate, &instance] {
        return delegate.controller().hasNothingToWrite() && !instance.hasUnfinishedRequests();
    };
    delegate.controller().store().onUnsavedChanges = [nothingLeft](bool unsaved) {
        if (unsaved) brim::quick_quit::somethingToWrite();
        else brim::quick_quit::checkNow(nothingLeft);
    };
    delegate.controller().onEditingWillBegin = [] { brim::quick_quit::somethingToWrite(); };
    delegate.controller().cloudSync().onStateSaveScheduled = [] { brim::quick_quit::somethingToWrite(); };
    brim::quick_quit::checkWhenIdle(nothingLeft);
    brim::quick_quit::arm(QFile::encodeName(brim::SingleInstance::defaultSocketName()).toStdString());

    // Logging out, `kill` or Ctrl+C quit through the usual path, so the notes are saved; a signal
    // that came while the notes loaded is heard as soon as the main loop runs, and nothing is
    // drawn any more before then.
    brim::TerminationSignals signals([&delegate](int) { delegate.quit(); });
    brim::X11DrawingStop drawingStop(brim::TerminationSignals::caught());
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] { delegate.applicationWillTerminate(); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, [&delegate](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) delegate.applicationDidResignActive();
    });

    QMetaObject::invokeMethod(&app, [&delegate, &parser, &action, &request, &launchToken] {
        // Quitting wins over launching: no note is shown only to be taken away.
        if (brim::TerminationSignals::arrived()) return delegate.quit();
        delegate.applicationDidFinishLaunching();
        // A first launch asked for an action of the launcher menu: do it once running.
        if (parser.isSet(action)) delegate.handleRequest(request, launchToken);
    }, Qt::QueuedConnection);
    return app.exec();
}
