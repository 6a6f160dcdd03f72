#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/instance/hand_off.h"
#include "app/instance/instance_lock.h"
#include "app/instance/request_line.h"
#include "app/instance/request_listener.h"

namespace brim::instance {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// What a scripted instance does after a request line: wait, then send a text (or close).
struct Step {
    std::chrono::milliseconds after;
    std::string send;  // empty: close the connection
};

// A stand-in for a running instance that answers as a script says, one script per connection
// (the last one repeats), and records every request line and whether each answer could be sent.
class ScriptedInstance {
public:
    ScriptedInstance(std::string path, std::vector<std::vector<Step>> scripts)
        : path_(std::move(path)), scripts_(std::move(scripts)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
        EXPECT_EQ(::pipe(stop_), 0);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedInstance() {
        [[maybe_unused]] auto n = ::write(stop_[1], "x", 1);
        thread_.join();
        ::close(fd_);
        ::close(stop_[0]);
        ::close(stop_[1]);
        ::unlink(path_.c_str());
    }
    std::vector<std::string> lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    std::vector<bool> sent() {
        std::lock_guard guard(mutex_);
        return sent_;
    }

private:
    // False once the test ends.
    bool pause(std::chrono::milliseconds span) {
        pollfd stop{stop_[0], POLLIN, 0};
        return ::poll(&stop, 1, int(span.count())) == 0;
    }
    void run() {
        for (size_t connection = 0;; ++connection) {
            pollfd watched[2] = {{stop_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
            if (::poll(watched, 2, -1) <= 0 || watched[0].revents) return;
            const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            std::string line;
            for (char c; ::recv(peer, &c, 1, 0) == 1 && c != '\n';) line += c;
            {
                std::lock_guard guard(mutex_);
                lines_.push_back(line);
            }
            bool open = true;
            for (const Step& step : scripts_[std::min(connection, scripts_.size() - 1)]) {
                if (!pause(step.after)) {
                    ::close(peer);
                    return;
                }
                if (step.send.empty()) {
                    ::close(peer);
                    open = false;
                    break;
                }
                const bool ok = ::send(peer, step.send.data(), step.send.size(), MSG_NOSIGNAL) == ssize_t(step.send.size());
                std::lock_guard guard(mutex_);
                sent_.push_back(ok);
            }
            if (open) {
                // Until the launch goes.
                pollfd ends[2] = {{stop_[0], POLLIN, 0}, {peer, POLLIN, 0}};
                for (char c; ::poll(ends, 2, -1) > 0 && !ends[0].revents && ::recv(peer, &c, 1, 0) > 0;) {}
                ::close(peer);
            }
        }
    }

    std::string path_;
    std::vector<std::vector<Step>> scripts_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<bool> sent_;
};

class HandOffTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string socket() const { return dir.filePath("brimoleta.sock").toStdString(); }
    std::string lockPath() const { return dir.filePath("brimoleta.lock").toStdString(); }
    // The running instance's lock, held for the test.
    InstanceLock held{lockPath()};
    void SetUp() override { ASSERT_EQ(held.tryLock(), InstanceLock::State::acquired); }

    Launch launch(const std::string& request, std::chrono::milliseconds patience, std::string_view token = {}) {
        InstanceLock mine(lockPath());
        return launchOrHandOff(request, mine, socket(), patience, token);
    }
};

bool isRequestLine(const std::string& line, const std::string& request) {
    return std::regex_match(line, std::regex("[0-9a-f]{32} " + request));
}

// The case of a busy instance: it takes 1.5 s to say that it received the request. The launch
// waits for it rather than sending again, so the instance gets the request once.
TEST_F(HandOffTest, AnInstanceThatAnswersLateGetsTheRequestOnce) {
    ScriptedInstance instance(socket(), {{{1500ms, "received\n"}, {300ms, "done\n"}}});
    const Launch outcome = launch("new-note", 5s);
    EXPECT_FALSE(outcome.runsAsInstance);
    EXPECT_EQ(outcome.handOff, HandOffResult::done);
    ASSERT_EQ(instance.lines().size(), 1u);
    EXPECT_TRUE(isRequestLine(instance.lines()[0], "new-note")) << instance.lines()[0];
}

// What the launch reports is what the instance did, whatever the instance answers and when.
TEST_F(HandOffTest, TheLaunchSaysWhatBecameOfItsRequest) {
    struct Case {
        const char* name;
        std::vector<Step> script;
        std::chrono::milliseconds patience;
        HandOffResult expected;
    };
    const Case cases[] = {
        {"done", {{50ms, "received\n"}, {50ms, "done\n"}}, 3000ms, HandOffResult::done},
        {"both at once", {{50ms, "received\ndone\n"}}, 3000ms, HandOffResult::done},
        {"received, still busy", {{50ms, "received\n"}}, 600ms, HandOffResult::queued},
        {"received, then gone", {{50ms, "received\n"}, {50ms, ""}}, 3000ms, HandOffResult::lost},
        {"silent", {}, 400ms, HandOffResult::notReceived},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInstance instance(socket(), {c.script});
        const Launch outcome = launch("toggle-all", c.patience);
        EXPECT_FALSE(outcome.runsAsInstance);
        EXPECT_EQ(outcome.handOff, c.expected);
        EXPECT_EQ(instance.lines().size(), 1u);
    }
}

// A launch that gives up shuts its side first: an answer that comes later cannot reach it, so an
// instance never takes a request whose launch has said that it did not arrive.
TEST_F(HandOffTest, AnAnswerAfterTheLaunchGaveUpCannotBeDelivered) {
    ScriptedInstance instance(socket(), {{{700ms, "received\n"}}});
    EXPECT_EQ(launch("about", 300ms).handOff, HandOffResult::notReceived);
    for (int i = 0; i < 50 && instance.sent().empty(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_THAT(instance.sent(), ElementsAre(false));
}

// The connection goes before the request was taken (an instance starting or quitting): the same
// request is sent again, under the same id and with the same launch token, so that an instance
// that did take it ignores it.
TEST_F(HandOffTest, ARequestNotTakenIsSentAgainUnderTheSameID) {
    ScriptedInstance instance(socket(), {{{0ms, ""}}, {{0ms, "received\ndone\n"}}});
    EXPECT_EQ(launch("settings", 5s, "kwin-7").handOff, HandOffResult::done);
    const std::vector<std::string> lines = instance.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_TRUE(isRequestLine(lines[0], "settings kwin-7")) << lines[0];
}

TEST_F(HandOffTest, WithoutAnInstanceTheLaunchRunsAsTheInstance) {
    held.release();
    InstanceLock mine(lockPath());
    EXPECT_TRUE(launchOrHandOff("reopen", mine, socket(), 1s).runsAsInstance);
    EXPECT_TRUE(mine.isHeld());
}

// A lock holder that never listens (still starting, or hung) is not replaced.
TEST_F(HandOffTest, AHolderThatNeverListensIsNotReplaced) {
    InstanceLock mine(lockPath());
    const Launch outcome = launchOrHandOff("reopen", mine, socket(), 300ms);
    EXPECT_FALSE(outcome.runsAsInstance);
    EXPECT_EQ(outcome.handOff, HandOffResult::notReceived);
    EXPECT_FALSE(mine.isHeld());
}

// The real listener: a request the instance took but had not carried out when it began to quit
// is dropped, and the launch tries again until it becomes the next instance itself.
TEST_F(HandOffTest, ARequestDroppedByAQuittingInstanceGoesToTheNextOne) {
    std::promise<void> delivered;
    RequestListener listener(socket(), [&](const std::string&, const std::string&, const std::string&) { delivered.set_value(); });
    ASSERT_EQ(listener.start(), 0);
    InstanceLock mine(lockPath());
    auto outcome = std::async(std::launch::async, [&] { return launchOrHandOff("new-note", mine, socket(), 5s); });
    ASSERT_EQ(delivered.get_future().wait_for(5s), std::future_status::ready);
    listener.stop();
    held.release();
    const Launch launched = outcome.get();
    EXPECT_TRUE(launched.runsAsInstance);
    EXPECT_TRUE(mine.isHeld());
}

// MARK: - The instance's side

// A launch as a test drives it: one connection, its line, and everything it is answered.
class Peer {
public:
    explicit Peer(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& text) { ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }
    void shutDown() { ::shutdown(fd_, SHUT_RDWR); }
    // What comes until `text` has come, the connection ends, or `patience` passes.
    std::string readUntil(const std::string& text, std::chrono::milliseconds patience = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (answer_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd watched{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&watched, 1, int(left.count())) <= 0) break;
            char buffer[64];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ended_ = true;
                break;
            }
            answer_.append(buffer, size_t(n));
        }
        return answer_;
    }
    bool ended() const { return ended_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool ended_ = false;
    std::string answer_;
};

class RequestListenerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string socket() const { return dir.filePath("brimoleta.sock").toStdString(); }
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> delivered;
    std::vector<std::string> tokens;  // of each delivery
    std::function<void()> onDelivery;
    RequestListener listener{socket(), [this](const std::string& id, const std::string& request, const std::string& token) {
                                 {
                                     std::lock_guard guard(mutex);
                                     delivered.emplace_back(id, request);
                                     tokens.push_back(token);
                                 }
                                 if (onDelivery) onDelivery();
                             }};
    std::vector<int> unfinishedWhenTaking;  // what beforeTaking saw
    void SetUp() override {
        listener.beforeTaking = [this] {
            std::lock_guard guard(mutex);
            unfinishedWhenTaking.push_back(listener.unfinished());
        };
        ASSERT_EQ(listener.start(), 0);
    }
    size_t deliveredCount() {
        std::lock_guard guard(mutex);
        return delivered.size();
    }
    // The launch hears "received" just before the request is passed on.
    void waitForDeliveries(size_t count) {
        for (int i = 0; i < 250 && deliveredCount() < count; ++i) std::this_thread::sleep_for(20ms);
    }
};

const std::string someID = "0123456789abcdef0123456789abcdef";

TEST_F(RequestListenerTest, ARequestIsAcknowledgedPassedOnOnceAndConfirmedWhenCarriedOut) {
    Peer first(socket());
    first.send(someID + " new-note\n");
    EXPECT_EQ(first.readUntil("received\n"), "received\n");
    // Sent again, while it waits and after it was carried out: never passed on a second time.
    Peer again(socket());
    again.send(someID + " new-note\n");
    EXPECT_EQ(again.readUntil("received\n"), "received\n");
    EXPECT_EQ(listener.unfinished(), 1);
    listener.finished(someID);
    EXPECT_EQ(first.readUntil("done\n"), "received\ndone\n");
    EXPECT_EQ(again.readUntil("done\n"), "received\ndone\n");
    Peer late(socket());
    late.send(someID + " new-note\n");
    EXPECT_EQ(late.readUntil("done\n"), "received\ndone\n");
    late.readUntil("never");
    EXPECT_TRUE(late.ended());

    waitForDeliveries(1);
    ASSERT_EQ(deliveredCount(), 1u);
    EXPECT_EQ(delivered[0], std::make_pair(someID, std::string("new-note")));
    // Counted as unfinished before it was acknowledged, and no longer once carried out.
    EXPECT_EQ(unfinishedWhenTaking, std::vector<int>{1});
    EXPECT_EQ(listener.unfinished(), 0);
}

// The launch's token comes with its request; whatever a peer writes there that cannot be a token
// is dropped, and the request is still taken.
TEST_F(RequestListenerTest, TheLaunchTokenIsPassedOnOnlyWhenItIsOne) {
    const struct {
        std::string afterRequest;
        std::string token;
    } cases[] = {
        {" gnome-shell/Brimoleta/4711-2-machine_TIME123456", "gnome-shell/Brimoleta/4711-2-machine_TIME123456"},
        {"", ""},
        {" ID=\"x\" NAME=y", ""},  // a startup message smuggled in
        {" a\\b", ""},
        {" \xc3\xa9", ""},
        {" ", ""},
    };
    char id = 'a';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.afterRequest);
        Peer peer(socket());
        peer.send(std::string(32, id++) + " settings" + c.afterRequest + "\n");
        EXPECT_EQ(peer.readUntil("received\n"), "received\n");
    }
    waitForDeliveries(std::size(cases));
    std::lock_guard guard(mutex);
    ASSERT_EQ(tokens.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(delivered[i].second, "settings");
        EXPECT_EQ(tokens[i], cases[i].token) << i;
    }
}

TEST_F(RequestListenerTest, WhatIsNotARequestOfOursIsNeitherConfirmedNorPassedOn) {
    const std::string lines[] = {
        someID + " rm -rf /\n",                   // not a request name
        someID + " quit\n",                       // not a known request
        "reopen\n",                               // no id
        "0123456789ABCDEF0123456789ABCDEF reopen\n",  // an id not written as ours are
        std::string(maxRequestLine, 'a'),         // a long line without a break
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        Peer peer(socket());
        peer.send(line);
        EXPECT_EQ(peer.readUntil("received"), "");
        EXPECT_TRUE(peer.ended());
    }
    EXPECT_EQ(deliveredCount(), 0u);
}

// The listener answers while the application is busy; a launch that gave up in the meantime (its
// side shut before its line was read) does not get its request carried out.
TEST_F(RequestListenerTest, ARequestWhoseLaunchGaveUpIsNotTaken) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    onDelivery = [released] { released.wait(); };  // the listener is held up by the first request

    Peer first(socket());
    first.send(someID + " toggle-all\n");
    EXPECT_EQ(first.readUntil("received\n"), "received\n");
    Peer gaveUp(socket());
    gaveUp.send("fedcba9876543210fedcba9876543210 new-note\n");
    gaveUp.shutDown();
    release.set_value();
    Peer last(socket());
    last.send("00000000000000000000000000000000 about\n");
    EXPECT_EQ(last.readUntil("received\n"), "received\n");
    waitForDeliveries(2);

    std::lock_guard guard(mutex);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].second, "toggle-all");
    EXPECT_EQ(delivered[1].second, "about");
}

TEST_F(RequestListenerTest, StoppingDropsWhatWaitsAndRemovesTheSocket) {
    Peer waiting(socket());
    waiting.send(someID + " new-note\n");
    EXPECT_EQ(waiting.readUntil("received\n"), "received\n");
    listener.stop();
    EXPECT_EQ(waiting.readUntil("dropped\n"), "received\ndropped\n");
    struct stat info {};
    EXPECT_NE(::stat(socket().c_str(), &info), 0);
    EXPECT_FALSE(Peer(socket()).connected());
}

// Only this user's processes are heard (the tests run as root: a child becomes another user).
TEST_F(RequestListenerTest, AnotherUsersProcessIsNotHeard) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        Peer peer(socket());
        if (!peer.connected()) ::_exit(0);
        peer.send(someID + " new-note\n");
        ::_exit(peer.readUntil("received").empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(deliveredCount(), 0u);
}

// MARK: - Small pieces

TEST(InstanceLock, OnlyOneHolderUntilItLetsGo) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("lock").toStdString();
    InstanceLock first(path), second(path);
    EXPECT_EQ(first.tryLock(), InstanceLock::State::acquired);
    EXPECT_EQ(second.tryLock(), InstanceLock::State::heldElsewhere);
    first.release();
    EXPECT_EQ(second.tryLock(), InstanceLock::State::acquired);
    InstanceLock nowhere(dir.filePath("missing/lock").toStdString());
    EXPECT_EQ(nowhere.tryLock(), InstanceLock::State::unavailable);
    EXPECT_EQ(nowhere.error(), ENOENT);
}

// What the launcher hands over with exec is taken back only when it really is the held lock.
TEST(InstanceLock, AnInheritedLockIsCheckedBeforeItIsKept) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("lock").toStdString();
    {
        InstanceLock launcher(path);
        ASSERT_EQ(launcher.tryLock(), InstanceLock::State::acquired);
        ASSERT_TRUE(launcher.passToNextProgram());
        // In one process both objects now own one descriptor: the second close of it fails, harmlessly.
        InstanceLock taken = InstanceLock::inherited(path);
        EXPECT_TRUE(taken.isHeld());
        EXPECT_EQ(std::getenv("BRIMOLETA_INSTANCE_LOCK_FD"), nullptr);  // not passed on further
    }
    InstanceLock other(dir.filePath("other").toStdString());
    ASSERT_EQ(other.tryLock(), InstanceLock::State::acquired);
    ASSERT_TRUE(other.passToNextProgram());
    EXPECT_FALSE(InstanceLock::inherited(path).isHeld());  // a descriptor of another file
    ::setenv("BRIMOLETA_INSTANCE_LOCK_FD", "1", 1);
    EXPECT_FALSE(InstanceLock::inherited(path).isHeld());
}

TEST(LaunchArguments, OnlyAPlainLaunchIsHandedOverByTheLauncher) {
    struct Case {
        std::vector<const char*> arguments;
        std::optional<std::string> request;
    };
    const Case cases[] = {
        {{"brimoleta"}, "reopen"},
        {{"brimoleta", "--action", "new-note"}, "new-note"},
        {{"brimoleta", "--action=toggle-all"}, "toggle-all"},
        {{"brimoleta", "--action", "inconnue"}, "inconnue"},  // the application says it is unknown
        {{"brimoleta", "--action"}, std::nullopt},
        {{"brimoleta", "--help"}, std::nullopt},
        {{"brimoleta", "-display", ":1"}, std::nullopt},
        {{"brimoleta", "--action", "about", "-display", ":1"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.arguments) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(plainLaunchRequest(int(argv.size()), argv.data()), c.request) << c.arguments.size();
    }
}

TEST(RequestLine, IdsAreNewEachTimeAndLinesReadBack) {
    const std::string a = newRequestID(), b = newRequestID();
    EXPECT_NE(a, b);
    const std::optional<RequestLine> line = parseRequestLine(requestLine(a, "new-note").substr(0, 32 + 1 + 8));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->id, a);
    EXPECT_EQ(line->request, "new-note");
}

// The launcher's startup or activation token goes with the request when it can be one: 1 to 255
// printable ASCII characters without spaces, quotes or backslashes. Anything else is left out and
// the request still goes.
TEST(RequestLine, ALaunchTokenGoesWithTheRequestOnlyWhenItIsOne) {
    const std::string gnome = "gnome-shell/Brimoleta/4711-2-machine_TIME123456";
    const struct {
        std::string token;
        std::string passedOn;
    } cases[] = {
        {gnome, gnome},
        {"kwin-7", "kwin-7"},
        {"", ""},
        {"a b", ""},
        {"a\"b", ""},
        {"a\\b", ""},
        {"a\tb", ""},
        {"\xc3\xa9", ""},  // é
        {std::string(256, 'x'), ""},
        {std::string(255, 'x'), std::string(255, 'x')},
    };
    const std::string id = newRequestID();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        const std::string sent = requestLine(id, "new-note", c.token);
        ASSERT_EQ(sent.back(), '\n');
        EXPECT_LT(sent.size(), maxRequestLine + 1);
        const std::optional<RequestLine> line = parseRequestLine(std::string_view(sent).substr(0, sent.size() - 1));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->request, "new-note");
        EXPECT_EQ(line->token, c.passedOn);
    }
}

}  // namespace
}  // namespace brim::instance
