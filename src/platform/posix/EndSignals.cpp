// The signals that ask the program to end (the session's end, a closed terminal, Ctrl+C) become
// an event for the GUI thread: their handler may do nothing but write, so the settings are kept
// by the event loop, as Quit keeps them.

#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

int writeEnd = -1;

extern "C" void onEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a byte that says the same.
    [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

int catchEndSignals()
{
    static int readEnd = -1;
    if (readEnd >= 0)
        return readEnd;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    writeEnd = ends[1];
    readEnd = ends[0];
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: a program that does not end at the first signal ends at the second.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    return readEnd;
}

bool isSessionEndMessage(const WindowMessage&)
{
    return false;
}

} // namespace velmora::platform
