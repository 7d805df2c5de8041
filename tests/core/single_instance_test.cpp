// One program per user session, against the real meeting place: a private session bus (Linux)
// or the session's mutex and windows (Windows, under Wine). The running copy and the later start
// are two claims in one process; the later one waits on a thread of its own while the test's
// thread runs the event loop the running copy answers from.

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
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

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

// One turn of the event loop the program's GUI thread runs.
void pumpOnce()
{
#ifdef _WIN32
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    Sleep(5);
#else
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5000);
#endif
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

// A later start's claim, made on a thread while this one answers.
Role claimFromAnotherThread(platform::SingleInstance& later, const platform::ActivationRequest& request)
{
    std::atomic<bool> finished{false};
    Role role = Role::First;
    std::thread start([&] {
        role = later.claim(request);
        finished = true;
    });
    pumpUntil([&] { return finished.load(); });
    start.join();
    return role;
}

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
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool running() const { return m_pid > 0 && !m_address.empty(); }
    const std::string& address() const { return m_address; }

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
    running.setActivationHandler([&](const platform::ActivationRequest& request) { received = request; });

    platform::SingleInstance later(id);
    EXPECT_EQ(claimFromAnotherThread(later, {"launcher-1_TIME4242", "wayland-token"}), Role::HandedOver);
    ASSERT_TRUE(pumpUntil([&] { return received.has_value(); }));
#ifndef _WIN32
    EXPECT_EQ(received->startupId, "launcher-1_TIME4242");
    EXPECT_EQ(received->activationToken, "wayland-token");
#endif
}

TEST_F(SingleInstanceTest, RequestBeforeTheWindowIsThereWaitsForItsHandler)
{
    platform::SingleInstance running(id);
    ASSERT_EQ(running.claim({}), Role::First);
    platform::SingleInstance later(id);
    EXPECT_EQ(claimFromAnotherThread(later, {"early_TIME1", ""}), Role::HandedOver);
    for (int i = 0; i < 20; ++i)
        pumpOnce();

    int calls = 0;
    running.setActivationHandler([&](const platform::ActivationRequest&) { ++calls; });
    EXPECT_EQ(calls, 1);
    running.setActivationHandler([&](const platform::ActivationRequest&) { ++calls; });
    EXPECT_EQ(calls, 1) << "a request is handed over once";
}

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

TEST_F(SingleInstanceTest, SessionIsFreeAgainWhenTheCopyEnds)
{
    {
        platform::SingleInstance running(id);
        ASSERT_EQ(running.claim({}), Role::First);
    }
    platform::SingleInstance next(id);
    EXPECT_EQ(next.claim({}, 300), Role::First);
    platform::SingleInstance other(uniqueId());
    EXPECT_EQ(other.claim({}, 300), Role::First) << "another program's ID is another claim";
}

#ifndef _WIN32
TEST_F(SingleInstanceTest, OverlongTokensAreDropped)
{
    platform::SingleInstance running(id);
    ASSERT_EQ(running.claim({}), Role::First);
    std::optional<platform::ActivationRequest> received;
    running.setActivationHandler([&](const platform::ActivationRequest& request) { received = request; });
    platform::SingleInstance later(id);
    EXPECT_EQ(claimFromAnotherThread(later, {std::string(5000, 'x'), "ok"}), Role::HandedOver);
    ASSERT_TRUE(pumpUntil([&] { return received.has_value(); }));
    EXPECT_EQ(received->startupId, "");
    EXPECT_EQ(received->activationToken, "ok");
}

TEST_F(SingleInstanceTest, WithoutASessionBusEveryStartRunsAlone)
{
    sandbox.unsetEnv("DBUS_SESSION_BUS_ADDRESS");
    platform::SingleInstance first(id);
    platform::SingleInstance second(id);
    EXPECT_EQ(first.claim({}), Role::First);
    EXPECT_EQ(second.claim({}, 300), Role::First);
}
#endif
