// The floor for the cost of a note: N plain Qt windows, each a frameless QLabel with the window
// flags of a note panel, showing two lines of text. bench/notes_cost.sh runs it beside the real
// program. SIGUSR1 hides every window when any is shown, else shows them all, the way the
// program's show-or-hide-all command does.
//   note_floor N
#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int signalPipe[2];

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    constexpr Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                      Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus;
    std::vector<std::unique_ptr<QLabel>> windows;
    windows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto label = std::make_unique<QLabel>(QStringLiteral("Note %1\nUne ligne de plus").arg(i + 1), nullptr, flags);
        label->setAttribute(Qt::WA_ShowWithoutActivating);
        label->setMargin(8);
        label->setGeometry(40 + (i % 40) * 40, 60 + (i / 40 % 40) * 22, 220, 48);
        label->show();
        windows.push_back(std::move(label));
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return 1;
    std::signal(SIGUSR1, onSignal);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char byte;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        bool anyShown = false;
        for (const auto& w : windows) anyShown = anyShown || w->isVisible();
        for (const auto& w : windows) w->setVisible(!anyShown);
    });
    return app.exec();
}
