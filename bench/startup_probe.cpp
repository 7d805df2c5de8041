// Starts a program and reports, in milliseconds, how long it takes until a top-level window of a
// given name is mapped on the X server of $DISPLAY, and the CPU time its threads have used by
// then. The map notification is waited for, not polled, so the figure is as fine as the clock;
// the program is ended afterwards. With --run it times a command to its end instead, so that a
// peer is measured the same way.
//
//   bench_startup_probe WINDOW_NAME PROGRAM [ARGS...]   prints "WALL_MS CPU_MS"
//   bench_startup_probe --run PROGRAM [ARGS...]         prints "WALL_MS CPU_MS"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <spawn.h>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kTimeoutSeconds = 300;

std::string windowName(Display* display, Window window)
{
    char* name = nullptr;
    std::string result;
    if (XFetchName(display, window, &name) && name)
        result = name;
    if (name)
        XFree(name);
    return result;
}

// CPU time of all threads of a running process, from the scheduler's nanosecond counters.
double cpuMilliseconds(pid_t pid)
{
    double total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double ns = 0;
            if (stat >> ns)
                total += ns / 1e6;
        }
        closedir(dir);
    }
    return total;
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs a command to its end: its wall-clock and CPU time (user + system, from wait4).
int runToEnd(char** command)
{
    const auto start = std::chrono::steady_clock::now();
    // Its output is not part of the measurement.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int rc = posix_spawnp(&child, command[0], &actions, nullptr, command, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", command[0], std::strerror(rc));
        return 2;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", command[0]);
        return 1;
    }
    const double wall = since(start);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    std::printf("%.3f %.3f\n", wall, ms(usage.ru_utime) + ms(usage.ru_stime));
    return 0;
}

int ignoreErrors(Display*, XErrorEvent*)
{
    // A window may be gone by the time its name is asked for.
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WINDOW_NAME PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "--run") == 0)
        return runToEnd(argv + 2);
    const std::string wanted = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (const int rc = posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ)) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[2], std::strerror(rc));
        return 2;
    }

    int status = 1;
    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && windowName(display, event.xmap.window) == wanted) {
                const double wall = since(start);
                std::printf("%.3f %.3f\n", wall, cpuMilliseconds(child));
                status = 0;
                goto done;
            }
        }
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (spent > kTimeoutSeconds) {
            std::fprintf(stderr, "no window named %s after %d s\n", wanted.c_str(), kTimeoutSeconds);
            goto done;
        }
        int childStatus = 0;
        if (waitpid(child, &childStatus, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended before its window was mapped\n", argv[2]);
            child = 0;
            goto done;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval wait{0, 100000};
        if (select(fd + 1, &readable, nullptr, nullptr, &wait) < 0 && errno != EINTR)
            goto done;
    }
done:
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    XCloseDisplay(display);
    return status;
}
