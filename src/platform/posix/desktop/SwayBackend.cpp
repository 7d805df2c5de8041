// sway and the other wlroots compositors. sway takes the background over its IPC socket; a
// compositor without such a command gets swaybg, run by us.

#include "platform/posix/desktop/DesktopBackend.h"

#include "platform/BmpRowSource.h"
#include "platform/posix/desktop/FreshPicture.h"
#include "platform/posix/desktop/WaylandProbe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

extern char** environ;

namespace velmora::platform::desktop {

namespace {

constexpr int kIpcTimeoutMs = 15000;
constexpr std::uint32_t kRunCommand = 0;
const char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int connectTo(const std::string& socketPath)
{
    sockaddr_un address{};
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kIpcTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer + done, size - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One i3 IPC message ("i3-ipc", payload length, type, payload; numbers in the machine's order)
// and its answer's payload.
bool ipcExchange(const std::string& socketPath, std::uint32_t type, const std::string& payload, std::string& answer)
{
    FileDescriptor fd(connectTo(socketPath));
    if (fd.get() < 0)
        return false;
    std::string message(kMagic, sizeof kMagic);
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message += payload;
    if (!writeAll(fd.get(), message))
        return false;
    char replyHeader[sizeof kMagic + 8];
    if (!readAll(fd.get(), replyHeader, sizeof replyHeader) || std::memcmp(replyHeader, kMagic, sizeof kMagic) != 0)
        return false;
    std::uint32_t replyLength = 0;
    std::memcpy(&replyLength, replyHeader + sizeof kMagic, sizeof replyLength);
    if (replyLength > (1u << 20))
        return false;
    answer.assign(replyLength, '\0');
    return readAll(fd.get(), answer.data(), replyLength);
}

// The answer to a command is a list with one {"success": ...} per command; every one must say true.
bool allSucceeded(const std::string& answer)
{
    bool any = false;
    for (std::size_t at = answer.find("\"success\""); at != std::string::npos;
         at = answer.find("\"success\"", at + 1)) {
        std::size_t value = answer.find_first_not_of(" \t\r\n", at + 9);
        if (value == std::string::npos || answer[value] != ':')
            return false;
        value = answer.find_first_not_of(" \t\r\n", value + 1);
        if (value == std::string::npos || answer.compare(value, 4, "true") != 0)
            return false;
        any = true;
    }
    return any;
}

// sway hands the file name of "output bg" through wordexp, which expands variables and runs
// command substitutions: a file name is only ever given to it when it holds none of the
// characters that matter there. Anything else is reached through a link of our own.
bool isPlainPath(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    for (unsigned char c : path)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
              c == '_' || c == '-' || c == '+' || c == ',' || c == '@' || c == '%'))
            return false;
    return true;
}

// A folder only this user can enter, for the link and swaybg's process id.
std::string privateFolder()
{
    std::string base = environment("XDG_RUNTIME_DIR");
    if (base.empty() || base.front() != '/')
        base = "/tmp";
    const std::string folder = base + "/velmora-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return {};
    return folder;
}

std::string plainPathFor(const std::string& path)
{
    if (isPlainPath(path))
        return path;
    const std::string folder = privateFolder();
    if (folder.empty() || !isPlainPath(folder))
        return {};
    return freshPictureLink(path, folder);
}

bool swayIpcApply(const std::string& socketPath, const std::string& file, WallpaperStyle style)
{
    std::string answer;
    return ipcExchange(socketPath, kRunCommand, "output * bg \"" + file + "\" " + styleWord(style), answer) &&
           allSucceeded(answer);
}

// swaybg, when it is installed: the full path of the program on PATH.
std::string findSwaybg()
{
    const std::string path = environment("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = path.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/swaybg";
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

// The swaybg we started before, when it still runs: its id from our file, checked against the
// process's name so that a reused id never ends someone else's program.
pid_t previousSwaybg(const std::string& pidFile)
{
    std::ifstream in(pidFile);
    long pid = 0;
    if (!(in >> pid) || pid <= 1)
        return 0;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    struct stat info {};
    const std::string proc = "/proc/" + std::to_string(pid);
    if (name != "swaybg" || ::stat(proc.c_str(), &info) != 0 || info.st_uid != ::getuid())
        return 0;
    return static_cast<pid_t>(pid);
}

// The state letter of /proc/<pid>/stat ('R' running, 'S' sleeping, 'Z' ended, ...), 0 when
// unknown. Only calls that are safe between fork and exec.
char processState(const char* statPath)
{
    const int fd = ::open(statPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    // "pid (name) S ...": the name may hold anything, so the last ')' ends it.
    for (ssize_t i = n - 1; i > 0; --i) {
        if (buffer[i] == ')')
            return i + 2 < n ? buffer[i + 2] : 0;
    }
    return 0;
}

// How long swaybg is given to show it can draw: it loads the picture once it has connected and
// met the outputs. Once it has had the shortest time and waits on the compositor (sleeping, not
// working), it has loaded the picture; a picture that takes longer than the longest time counts
// as loaded.
constexpr int kSwaybgShortestMs = 300;
constexpr int kSwaybgLongestMs = 5000;
constexpr int kSwaybgPollMs = 20;

// Starts swaybg detached from us (its parent exits once it knows swaybg runs, so it never
// becomes our zombie and outlives us, as the background must), its output into `log`. Returns
// its process id once it still runs after it has had time to load the picture; 0 when it could
// not be started or ended on the way. Between fork and exec only async-signal-safe calls:
// everything is prepared before.
pid_t startDetached(const std::string& program, const std::string& file, WallpaperStyle style, int log)
{
    std::string name = program;
    std::string image = file;
    std::string mode = styleWord(style);
    std::string imageFlag = "-i";
    std::string modeFlag = "-m";
    char* argv[] = {name.data(), imageFlag.data(), image.data(), modeFlag.data(), mode.data(), nullptr};
    char statPath[64] = "/proc/self/stat";
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return 0;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return 0;
    }
    if (middle == 0) {
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            if (log >= 0) {
                ::dup2(log, STDOUT_FILENO);
                ::dup2(log, STDERR_FILENO);
            }
            ::execve(argv[0], argv, environ);
            ::_exit(127);
        }
        pid_t report = child > 0 ? child : 0;
        if (report > 0) {
            // "/proc/<child>/stat", written without the formatting functions.
            char digits[16];
            int count = 0;
            for (pid_t rest = child; rest > 0 && count < 16; rest /= 10)
                digits[count++] = char('0' + rest % 10);
            char* at = statPath + 6;
            while (count > 0)
                *at++ = digits[--count];
            const char tail[] = "/stat";
            for (const char c : tail)
                *at++ = c;
            int sleepingChecks = 0;
            for (int waited = 0; waited < kSwaybgLongestMs; waited += kSwaybgPollMs) {
                int status = 0;
                if (::waitpid(child, &status, WNOHANG) != 0) {
                    report = 0; // it ended (or cannot be waited for, which is no better)
                    break;
                }
                sleepingChecks = processState(statPath) == 'S' ? sleepingChecks + 1 : 0;
                if (waited >= kSwaybgShortestMs && sleepingChecks >= 3)
                    break;
                const timespec pause{0, kSwaybgPollMs * 1000000L};
                ::nanosleep(&pause, nullptr);
            }
        }
        const ssize_t written = ::write(channel[1], &report, sizeof report);
        ::_exit(written == sizeof report ? 0 : 1);
    }
    ::close(channel[1]);
    pid_t child = 0;
    ssize_t got = 0;
    do
        got = ::read(channel[0], &child, sizeof child);
    while (got < 0 && errno == EINTR);
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return got == sizeof child ? child : 0;
}

// What swaybg says when it cannot load the picture. It does not end then: it runs on and shows
// no picture at all.
constexpr const char kSwaybgLoadFailure[] = "Failed to load";

bool swaybgApply(const std::string& path, WallpaperStyle style)
{
    const std::string program = findSwaybg();
    const std::string folder = privateFolder();
    if (program.empty() || folder.empty())
        return false;
    const std::string pidFile = folder + "/swaybg.pid";
    const pid_t previous = previousSwaybg(pidFile);
    // A log of its own for each swaybg: the one still running keeps writing to its old file.
    const std::string logFile = folder + "/swaybg.log";
    ::unlink(logFile.c_str());
    FileDescriptor log(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    // swaybg reads the picture once at start, so the next MyWallpaper.bmp never disturbs it. The
    // one that shows the background now stays until the new one has loaded its picture.
    const pid_t started = startDetached(program, path, style, log.get());
    if (started <= 0)
        return false;
    std::string said;
    {
        std::ifstream in(logFile);
        std::getline(in, said, '\0');
    }
    if (said.find(kSwaybgLoadFailure) != std::string::npos) {
        ::kill(started, SIGTERM);
        return false;
    }
    {
        std::ofstream out(pidFile, std::ios::trunc);
        out << started << '\n';
    }
    // The new background is up before the old one goes, so the desktop never shows none.
    if (previous > 0 && previous != started)
        ::kill(previous, SIGTERM);
    return true;
}

class SwayBackend final : public DesktopBackend {
public:
    const char* name() const override { return "sway"; }

    // sway's socket, or a Wayland compositor that lets swaybg draw the background.
    bool isAvailable() override
    {
        const std::string socketPath = environment("SWAYSOCK");
        if (!socketPath.empty()) {
            FileDescriptor fd(connectTo(socketPath));
            if (fd.get() >= 0)
                return true;
        }
        return !findSwaybg().empty() && waylandHasGlobal("zwlr_layer_shell_v1");
    }

    bool apply(const std::string& path, graphics::BmpRowSource&, WallpaperStyle style) override
    {
        std::error_code ec;
        const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
        if (ec)
            return false;
        const std::string socketPath = environment("SWAYSOCK");
        if (!socketPath.empty()) {
            const std::string file = plainPathFor(absolute);
            if (file.empty())
                return false;
            if (file != absolute)
                handedOut(file);
            return swayIpcApply(socketPath, file, style);
        }
        return waylandHasGlobal("zwlr_layer_shell_v1") && swaybgApply(absolute, style);
    }
};

} // namespace

std::unique_ptr<DesktopBackend> makeSwayBackend()
{
    return std::make_unique<SwayBackend>();
}

} // namespace velmora::platform::desktop
