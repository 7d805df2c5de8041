#include "platform/platform.h"
#include "platform/posix/Posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora::platform {

namespace posix {

std::string homeFolder()
{
    if (const char* h = std::getenv("HOME"); h && *h == '/')
        return h;
    // A session started without HOME (a service, `env -i`, some cron jobs) still belongs to a
    // user who has a home. A folder every user may write (/tmp) would let another user plant a
    // link where this program writes, and have it overwrite a file of this user's.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (std::size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
            return found->pw_dir;
        // No home anywhere: the conventional name for none, which only the administrator could
        // create, so that every file operation below it fails and says so.
        return "/nonexistent";
    }
}

namespace {
std::string fromEnv(const char* name, const char* fallbackBelowHome)
{
    const char* v = std::getenv(name);
    // The XDG rules ignore relative paths.
    if (v && *v == '/')
        return v;
    return homeFolder() + fallbackBelowHome;
}
} // namespace

std::string dataHome()
{
    return fromEnv("XDG_DATA_HOME", "/.local/share");
}

std::string configHome()
{
    return fromEnv("XDG_CONFIG_HOME", "/.config");
}

std::string cacheHome()
{
    return fromEnv("XDG_CACHE_HOME", "/.cache");
}

bool makePath(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makePath(path.substr(0, slash)))
        return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

namespace {
bool refuseLocks = false;
} // namespace

void refuseLocksAsANetworkFilesystemWould(bool refuse)
{
    refuseLocks = refuse;
}

FileLock::FileLock(const std::string& folder, const char* name, bool exclusive, std::chrono::milliseconds wait)
{
    if (!makePath(folder)) {
        m_error = windowsErrorFromErrno(errno);
        return;
    }
    m_fd = ::open((folder + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_error = windowsErrorFromErrno(errno);
        return;
    }
    // Tried without waiting, again and again until the deadline: a signal (the session's end)
    // cannot restart the wait, and a lock that is released is taken within a few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int error = 0;
    for (;;) {
        const int rc = refuseLocks ? (errno = ENOLCK, -1) : flock(m_fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
        error = rc == 0 ? 0 : errno;
        if (rc == 0)
            return;
        if (error == ENOLCK) {
            m_unlocked = true;
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if ((error != EINTR && error != EWOULDBLOCK) || now >= deadline)
            break;
        // Tried every millisecond: another copy writing one value after another frees the lock
        // only for moments between its writes, which a longer pause would keep missing.
        const auto nap = std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(1), deadline - now);
        const timespec time{0, long(std::chrono::duration_cast<std::chrono::nanoseconds>(nap).count())};
        nanosleep(&time, nullptr); // woken early by a signal: the loop looks at the clock again
    }
    m_error = windowsErrorFromErrno(error);
    ::close(m_fd);
    m_fd = -1;
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

std::uint32_t FileLock::error() const
{
    return m_error == kErrorSuccess && m_fd < 0 && !m_unlocked ? kErrorAccessDenied : m_error;
}

} // namespace posix

std::string windowsDirectory()
{
    std::string dir;
    if (const char* w = std::getenv("WINDIR"); w && *w) {
        dir = w;
    } else {
        dir = posix::dataHome() + "/velmora/windows";
        // Only the start that makes the folder fills it: a folder the user has since emptied or
        // filled is the user's.
        if (struct stat st{}; stat(dir.c_str(), &st) != 0 && errno == ENOENT &&
                              posix::makePath(dir.substr(0, dir.find_last_of('/'))) && mkdir(dir.c_str(), 0700) == 0)
            posix::linkSystemWallpapers(dir);
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string moduleFileName()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

bool isFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_PICTURES_DIR as user-dirs.dirs gives it: "$HOME/Name" or "/absolute", in double quotes,
// a backslash taking the next character as it is. "" when the file names none.
std::string userDirsPictures(const std::string& home)
{
    std::string text;
    if (readWholeFile(posix::configHome() + "/user-dirs.dirs", text, 1 << 16) != kErrorSuccess)
        return {};
    const std::string key = "XDG_PICTURES_DIR=\"";
    std::string found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line.compare(first, key.size(), key) != 0)
            continue;
        std::string value;
        bool closed = false;
        for (std::size_t i = first + key.size(); i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed)
            continue;
        // The last line that names it counts, as when the shell reads the file.
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0)
            found = home + value.substr(5);
        else if (!value.empty() && value.front() == '/')
            found = value;
    }
    return found;
}

} // namespace

std::string picturesFolder()
{
    const std::string home = posix::homeFolder();
    std::string pictures = userDirsPictures(home);
    if (pictures.empty()) {
        if (const char* v = std::getenv("XDG_PICTURES_DIR"); v && *v == '/')
            pictures = v;
    }
    if (isFolder(pictures))
        return pictures;
    return isFolder(home) ? home : std::string();
}

bool fileExists(const std::string& path)
{
    const auto isFile = [](const std::string& p) {
        struct stat st {};
        return !p.empty() && stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    };
    if (isFile(path))
        return true;
    // A per-user copy made for a program folder the user cannot write shows in that folder, as
    // virtualised files do on Windows.
    const std::string copy = path.empty() ? path : profileFileInUse(path);
    return copy != path && isFile(copy);
}

} // namespace velmora::platform
