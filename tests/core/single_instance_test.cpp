// One program per user session, against the real meeting place: a private session bus (Linux)
// or the session's mutex and windows (Windows, under Wine). On Linux a later start is a process
// of its own (a process has one bus connection) while the test's thread, the running copy's GUI
// thread, runs its event loop; a later start is answered once its request ran there. On Windows
// the later start is a claim on a thread of its own while the test's thread runs the event loop
// the running copy answers from.

#include "platform/platform.h"

#include "support/Require.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <glib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace platform = velmora::platform;
using Role = platform::SingleInstance::Role;

namespace {

std::string uniqueId()
{
    static int counter = 0;
#ifdef _WIN32
    const unsigned long pid = GetCurrentProcessId();
#else
    const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    return "io.github.velmora.Test" + std::to_string(pid) + "x" + std::to_string(++counter);
}

// The GUI thread's event loop as the program's handlers use it: they pass each request on to it
// from whatever thread it arrived on, and return.
class GuiQueue {
public:
    void post(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    void runAll()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(m_mutex);
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
};

GuiQueue& gui()
{
    static GuiQueue queue;
    return queue;
}

// Handlers that do on the GUI thread what `job` says, as the program's do.
platform::SingleInstance::ActivationHandler
onGui(std::function<void(const platform::ActivationRequest&, platform::SingleInstance::Reply)> job)
{
    return [job](const platform::ActivationRequest& request, platform::SingleInstance::Reply reply) {
        gui().post([job, request, reply] { job(request, reply); });
    };
}

platform::SingleInstance::CommandHandler
onGui(std::function<void(const platform::Command&, platform::SingleInstance::Reply)> job)
{
    return [job](const platform::Command& command, platform::SingleInstance::Reply reply) {
        gui().post([job, command, reply] { job(command, reply); });
    };
}

// One turn of the event loop the program's GUI thread runs.
void pumpOnce()
{
#ifdef _WIN32
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    gui().runAll();
    Sleep(5);
#else
    gui().runAll();
    g_usleep(5000);
#endif
}

// A handler that comes forward at once and says so.
platform::SingleInstance::ActivationHandler comingForward(std::function<void(const platform::ActivationRequest&)> seen)
{
    return onGui([seen](const platform::ActivationRequest& request, platform::SingleInstance::Reply reply) {
        seen(request);
        if (reply)
            reply({true, {}});
    });
}

bool pumpUntil(const std::function<bool()>& done, int milliseconds = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pumpOnce();
    }
    return true;
}

#ifdef _WIN32
// A later start's claim, made on a thread while this one answers.
Role laterStart(const std::string& id, const platform::ActivationRequest& request, int timeoutMs = 2000)
{
    platform::SingleInstance later(id);
    std::atomic<bool> finished{false};
    Role role = Role::First;
    std::thread start([&] {
        role = later.claim(request, timeoutMs);
        finished = true;
    });
    pumpUntil([&] { return finished.load(); });
    start.join();
    return role;
}
#else
// A start of the program in a process of its own (support/ClaimMain.cpp).
class Start {
public:
    Start(const std::string& id, const platform::ActivationRequest& request, int timeoutMs, bool hold = false,
          const std::vector<std::string>& verb = {})
    {
        int out[2];
        int in[2];
        if (pipe(out) != 0 || pipe(in) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        for (int fd : {out[0], out[1], in[0], in[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<std::string> args{VELMORA_CLAIM_PROGRAM, id, request.startupId, request.activationToken,
                                      std::to_string(timeoutMs)};
        if (hold)
            args.emplace_back("hold");
        args.insert(args.end(), verb.begin(), verb.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        m_out = out[0];
        m_in = in[1];
    }
    ~Start() { end(); }
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    pid_t pid() const { return m_pid; }

    // The role the start printed, the event loop run meanwhile (the running copy in this process
    // answers only from it); what it printed instead when it printed no role in 20 s (a start that
    // hangs is ended).
    std::string role()
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos) {
            pollfd ready{m_out, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                return "<no answer in 20 s>";
            }
            if (poll(&ready, 1, 5) <= 0) {
                pumpOnce();
                continue;
            }
            char buffer[64];
            const ssize_t n = read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return "<ended without a role>";
            line.append(buffer, static_cast<std::size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }

    // Whether the start has printed (and so ended its hand-over).
    bool printed() const
    {
        pollfd ready{m_out, POLLIN, 0};
        return poll(&ready, 1, 0) > 0;
    }

    // Everything the start printed until it ended, the event loop run meanwhile (the running
    // copy in this process answers a verb from it).
    std::string output(const std::function<void()>& whileWaiting)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        for (;;) {
            pollfd ready{m_out, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                return text + "<no end in 40 s>";
            }
            if (poll(&ready, 1, 5) > 0) {
                char buffer[256];
                const ssize_t n = read(m_out, buffer, sizeof buffer);
                if (n <= 0)
                    return text;
                text.append(buffer, static_cast<std::size_t>(n));
            } else {
                whileWaiting();
            }
        }
    }

    void end()
    {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGCONT);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
        if (m_out >= 0)
            close(m_out);
        m_out = -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
};

Role roleNamed(const std::string& name)
{
    if (name == "first")
        return Role::First;
    if (name == "handed-over")
        return Role::HandedOver;
    ADD_FAILURE() << "the later start: " << name;
    return Role::Unanswered;
}

// A later start, answered while this thread runs the event loop.
Role laterStart(const std::string& id, const platform::ActivationRequest& request, int timeoutMs = 2000)
{
    Start start(id, request, timeoutMs);
    const std::string role = start.role();
    return role == "unanswered" ? Role::Unanswered : roleNamed(role);
}
#endif

#ifndef _WIN32
// A private session bus for the test, ended with it.
class PrivateBus {
public:
    PrivateBus()
    {
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!out)
            return;
        char address[512] = {};
        char pid[32] = {};
        if (fgets(address, sizeof address, out) && fgets(pid, sizeof pid, out)) {
            m_address.assign(address, strcspn(address, "\n"));
            m_pid = std::atoi(pid);
        }
        pclose(out);
    }
    ~PrivateBus()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGCONT);
            kill(m_pid, SIGTERM);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return m_pid > 0 && !m_address.empty(); }
    const std::string& address() const { return m_address; }
    int pid() const { return m_pid; }

private:
    std::string m_address;
    int m_pid = 0;
};
#endif

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef _WIN32
        VELMORA_NEEDS(bus.running(), "dbus-daemon (package dbus)");
        sandbox.setEnv("DBUS_SESSION_BUS_ADDRESS", bus.address());
#endif
    }

    velmora::test::Sandbox sandbox;
#ifndef _WIN32
    PrivateBus bus;
#endif
    const std::string id = uniqueId();
};

} // namespace

TEST_F(SingleInstanceTest, LaterStartHandsItsRequestToTheRunningCopy)
{
    platform::SingleInstance running(id);
    ASSERT_EQ(running.claim({}), Role::First);
    std::optional<platform::ActivationRequest> received;
    running.setActivationHandler(
        comingForward([&](const platform::ActivationRequest& request) { received = request; }));

    EXPECT_EQ(laterStart(id, {"launcher-1_TIME4242", "wayland-token"}), Role::HandedOver);
#ifdef _WIN32
    ASSERT_TRUE(pumpUntil([&] { return received.has_value(); }));
#else
    ASSERT_TRUE(received.has_value()) << "answered only once the request ran";
    EXPECT_EQ(received->startupId, "launcher-1_TIME4242");
    EXPECT_EQ(received->activationToken, "wayland-token");
    EXPECT_GT(received->deadlineMs, 0) << "the caller's deadline travels with the request";
    EXPECT_FALSE(platform::pastDeadline(*received));
#endif
}

#ifndef _WIN32
TEST_F(SingleInstanceTest, RequestBeforeTheWindowIsThereWaitsForItsHandler)
{
    platform::SingleInstance running(id);
    ASSERT_EQ(running.claim({}), Role::First);
    Start early(id, {"early_TIME1", ""}, 5000);
    for (int i = 0; i < 40; ++i)
        pumpOnce();
    EXPECT_FALSE(early.printed()) << "answered before anything ran";

    int calls = 0;
    running.setActivationHandler(comingForward([&](const platform::ActivationRequest&) { ++calls; }));
    EXPECT_EQ(early.role(), "handed-over");
    running.setActivationHandler(comingForward([&](const platform::ActivationRequest&) { ++calls; }));
    for (int i = 0; i < 20; ++i)
        pumpOnce();
    EXPECT_EQ(calls, 1) << "a request is handed over once";
}
#endif

TEST_F(SingleInstanceTest, SessionIsFreeAgainWhenTheCopyEnds)
{
    {
        platform::SingleInstance running(id);
        ASSERT_EQ(running.claim({}), Role::First);
    }
    EXPECT_EQ(laterStart(id, {}, 300), Role::First);
    platform::SingleInstance other(uniqueId());
    EXPECT_EQ(other.claim({}, 300), Role::First) << "another program's ID is another claim";
}

#ifdef _WIN32
TEST_F(SingleInstanceTest, CopyThatDoesNotAnswerLeavesTheLaterStartToRunAlone)
{
    // The running copy's thread is busy (or hangs): nothing runs its event loop.
    std::promise<Role> claimed;
    std::promise<void> released;
    std::future<Role> role = claimed.get_future();
    std::thread busy([&, done = released.get_future()] {
        platform::SingleInstance running(id);
        claimed.set_value(running.claim({}));
        done.wait();
    });
    EXPECT_EQ(role.get(), Role::First);
    platform::SingleInstance later(id);
    EXPECT_EQ(later.claim({}, 300), Role::Unanswered);
    released.set_value();
    busy.join();
}
#endif

#ifndef _WIN32

// A running copy busy with a change (its GUI thread runs no event loop for a while) takes the
// request when free and answers then. One its caller stopped waiting for arrives past its
// deadline, for the program to refuse.
TEST_F(SingleInstanceTest, BusyCopyAnswersOnceTheRequestRan)
{
    platform::SingleInstance running(id);
    ASSERT_EQ(running.claim({}), Role::First);
    std::vector<platform::ActivationRequest> received;
    running.setActivationHandler(
        comingForward([&](const platform::ActivationRequest& request) { received.push_back(request); }));

    Start late(id, {"late_TIME7", ""}, 300);
    for (int i = 0; i < 500 && !late.printed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // no event loop meanwhile
    EXPECT_EQ(late.role(), "unanswered");
    Start waiting(id, {"busy_TIME8", ""}, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(waiting.printed()) << "answered before the request ran";
    EXPECT_EQ(waiting.role(), "handed-over");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].startupId, "late_TIME7");
    EXPECT_TRUE(platform::pastDeadline(received[0]));
    EXPECT_EQ(received[1].startupId, "busy_TIME8");
    EXPECT_FALSE(platform::pastDeadline(received[1]));
}

// A copy that cannot answer at all (stopped) leaves the later start to run on its own.
TEST_F(SingleInstanceTest, StoppedCopyLeavesTheLaterStartToRunAlone)
{
    Start running(id, {}, 2000, true);
    ASSERT_EQ(running.role(), "first");
    kill(running.pid(), SIGSTOP);
    platform::SingleInstance later(id);
    EXPECT_EQ(later.claim({}, 300), Role::Unanswered);
    running.end();
}

TEST_F(SingleInstanceTest, OverlongTokensAreDropped)
{
    platform::SingleInstance running(id);
    ASSERT_EQ(running.claim({}), Role::First);
    std::optional<platform::ActivationRequest> received;
    running.setActivationHandler(
        comingForward([&](const platform::ActivationRequest& request) { received = request; }));
    EXPECT_EQ(laterStart(id, {std::string(5000, 'x'), "ok"}), Role::HandedOver);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->startupId, "");
    EXPECT_EQ(received->activationToken, "ok");
}

TEST_F(SingleInstanceTest, WithoutASessionBusEveryStartRunsAlone)
{
    sandbox.unsetEnv("DBUS_SESSION_BUS_ADDRESS");
    platform::SingleInstance first(id);
    EXPECT_EQ(first.claim({}), Role::First);
    EXPECT_EQ(laterStart(id, {}, 300), Role::First);
}

// A bus that takes the connection and never answers (hung, stopped, or someone else listening
// where the address points) must not keep the program from starting: past the deadline it runs
// as the first copy.
TEST_F(SingleInstanceTest, HungBusLetsTheProgramStart)
{
    const std::string socketPath = sandbox.path("silent-bus");
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::snprintf(where.sun_path, sizeof where.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(listen(listener, 8), 0);

    struct Case {
        const char* what;
        std::function<void()> hang;
        std::string address;
    };
    const std::vector<Case> cases{
        {"a socket that never answers", [] {}, "unix:path=" + socketPath},
        {"a stopped bus", [this] { kill(bus.pid(), SIGSTOP); }, bus.address()},
    };
    for (const Case& c : cases) {
        c.hang();
        sandbox.setEnv("DBUS_SESSION_BUS_ADDRESS", c.address);
        EXPECT_EQ(laterStart(uniqueId(), {}, 300), Role::First) << c.what;
    }
    kill(bus.pid(), SIGCONT);
    close(listener);
}
#endif

// ---- Verbs for the running copy ---------------------------------------------------------------

namespace {

// A later start that hands a verb to the running copy ("claim": one that starts the program
// when none runs; "send": one that does not; "query": one whose output comes back), begun at
// once and answered while this thread runs the event loop.
class LaterVerb {
public:
    LaterVerb(const std::string& id, const std::string& how, const std::string& action)
#ifdef _WIN32
        : m_later(id), m_thread([this, how, action] {
              const platform::Command command{action, how == "query", {}};
              m_role = how == "claim" ? m_later.claim(command, m_answer) : m_later.send(command, m_answer);
              m_finished = true;
          })
#else
        : m_start(id, {}, 2000, false, {how, action})
#endif
    {
    }
    ~LaterVerb()
    {
#ifdef _WIN32
        if (m_thread.joinable()) {
            pumpUntil([this] { return m_finished.load(); }, 40000);
            m_thread.join();
        }
#endif
    }
    LaterVerb(const LaterVerb&) = delete;
    LaterVerb& operator=(const LaterVerb&) = delete;

    bool finished()
    {
#ifdef _WIN32
        return m_finished.load();
#else
        return m_start.printed();
#endif
    }

    // The role, then for a hand-over "done" or "failed" and the answer's text, one a line.
    std::string result()
    {
#ifdef _WIN32
        pumpUntil([this] { return m_finished.load(); }, 40000);
        m_thread.join();
        static const char* const names[] = {"first", "handed-over", "unanswered", "not-running"};
        std::string text = std::string(names[int(m_role)]) + "\n";
        if (m_role == Role::HandedOver)
            text += std::string(m_answer.done ? "done" : "failed") + "\n" + m_answer.text;
        return text;
#else
        return m_start.output([] { pumpOnce(); });
#endif
    }

private:
#ifdef _WIN32
    platform::SingleInstance m_later;
    platform::Answer m_answer;
    Role m_role = Role::First;
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
#else
    Start m_start;
#endif
};

} // namespace

TEST_F(SingleInstanceTest, VerbsReachTheRunningCopyAndItsAnswerComesBack)
{
    platform::SingleInstance running(id);
    ASSERT_EQ(running.claim({}), Role::First);
    // A verb that arrives before the window is there waits for its handler.
    LaterVerb early(id, "send", "stop");
    for (int i = 0; i < 40; ++i)
        pumpOnce();
    EXPECT_FALSE(early.finished());

    std::vector<std::string> seen;
    platform::SingleInstance::Reply kept;
    running.setCommandHandler(onGui([&](const platform::Command& command, platform::SingleInstance::Reply reply) {
        seen.push_back(command.action + (command.query ? "?" : ""));
        if (command.action == "status")
            reply({true, "auto-change: on\nwallpaper: /p/\xE9t\xE9.bmp\n"});
        else if (command.action == "change")
            reply({false, "List index out of bounds (-1)"});
        else if (command.action == "quit")
            kept = std::move(reply); // answered later, from the event loop
        else if (command.action != "dropped")
            reply({true, ""});
    }));
    EXPECT_EQ(early.result(), "handed-over\ndone\n");

    const struct {
        const char* how;
        const char* action;
        std::string printed;
    } cases[] = {
        {"claim", "next", "handed-over\ndone\n"},
        {"query", "status", "handed-over\ndone\nauto-change: on\nwallpaper: /p/\xE9t\xE9.bmp\n"},
        {"claim", "change", "handed-over\nfailed\nList index out of bounds (-1)"},
        // The copy drops a verb unanswered: the later start hears at once that it was not
        // carried out, as from a copy that ended.
        {"send", "dropped", "not-running\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        LaterVerb later(id, c.how, c.action);
        EXPECT_EQ(later.result(), c.printed);
    }

    LaterVerb quitting(id, "send", "quit");
    ASSERT_TRUE(pumpUntil([&] { return bool(kept); }));
    EXPECT_FALSE(quitting.finished());
    kept({true, ""});
    EXPECT_EQ(quitting.result(), "handed-over\ndone\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"stop", "next", "status?", "change", "dropped", "quit"}));
}

TEST_F(SingleInstanceTest, VerbsWithoutARunningCopy)
{
    // A verb that does not start the program finds nobody; one that does starts it.
    EXPECT_EQ(LaterVerb(id, "query", "status").result(), "not-running\n");
    EXPECT_EQ(LaterVerb(id, "claim", "next").result(), "first\n");
}

#ifdef _WIN32
// A copy that ended without letting go of the session (its thread ended while holding it, as a
// crashed copy does): a later start takes the session over at once, instead of finding the mutex
// there, waiting for a window that is gone and then running beside the next start.
TEST_F(SingleInstanceTest, SessionOfACopyThatEndedIsTakenOver)
{
    auto* ended = new platform::SingleInstance(id);
    std::thread([&] { EXPECT_EQ(ended->claim({}), Role::First); }).join();
    platform::SingleInstance later(id);
    EXPECT_EQ(later.claim({}, 3000), Role::First);
    EXPECT_EQ(laterStart(id, {}), Role::HandedOver) << "the later start holds the session now";
    delete ended;
}
#endif
