#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "app/quick_quit.h"
#include "app/termination_signals.h"

namespace brim {
namespace {

// What the main thread finds holds only if nothing was announced while it looked.
TEST(QuickQuit, NothingToWriteHoldsOnlyWhenNothingWasAnnouncedMeanwhile) {
    quick_quit::somethingToWrite();
    EXPECT_FALSE(quick_quit::isNothingToWrite());
    quick_quit::checkNow([] { return false; });
    EXPECT_FALSE(quick_quit::isNothingToWrite());
    quick_quit::checkNow([] {
        quick_quit::somethingToWrite();  // another thread, while the main thread looks
        return true;
    });
    EXPECT_FALSE(quick_quit::isNothingToWrite());
    quick_quit::checkNow([] { return true; });
    EXPECT_TRUE(quick_quit::isNothingToWrite());
    quick_quit::somethingToWrite();
    EXPECT_FALSE(quick_quit::isNothingToWrite());
}

// In a process of its own: a termination signal ends it at once, removing the socket, only when
// armed and nothing is left to write; otherwise it goes to the main loop as always.
int signalledChild(bool armed, bool nothingLeft, const QByteArray& socket) {
    const pid_t child = ::fork();
    if (child == 0) {
        TerminationSignals::catchFromNowOn();
        if (armed) quick_quit::arm(socket.toStdString());
        else quick_quit::disarm();
        quick_quit::somethingToWrite();
        if (nothingLeft) quick_quit::checkNow([] { return true; });
        ::raise(SIGTERM);
        // Still here: the signal waits for the main loop.
        ::_exit(TerminationSignals::arrived() ? 7 : 8);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(QuickQuit, ASignalEndsTheProcessAtOnceOnlyWhenArmedAndNothingIsLeft) {
    QTemporaryDir dir;
    const QByteArray socket = QFile::encodeName(dir.filePath(QStringLiteral("brimoleta.sock")));
    const auto makeSocket = [&] { QFile(QString::fromLocal8Bit(socket)).open(QIODevice::WriteOnly); };

    makeSocket();
    EXPECT_EQ(signalledChild(true, true, socket), 0);
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(socket)));

    makeSocket();
    EXPECT_EQ(signalledChild(true, false, socket), 7);
    EXPECT_EQ(signalledChild(false, true, socket), 7);
    EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(socket)));
}

}  // namespace
}  // namespace brim
