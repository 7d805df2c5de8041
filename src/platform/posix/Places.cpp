#include "platform/platform.h"
#include "platform/posix/Posix.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora::platform {

namespace posix {

namespace {
std::string home()
{
    const char* h = std::getenv("HOME");
    return (h && *h) ? std::string(h) : std::string("/tmp");
}

std::string fromEnv(const char* name, const char* fallbackBelowHome)
{
    const char* v = std::getenv(name);
    // The XDG rules ignore relative paths.
    if (v && *v == '/')
        return v;
    return home() + fallbackBelowHome;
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

} // namespace posix

std::string windowsDirectory()
{
    std::string dir;
    if (const char* w = std::getenv("WINDIR"); w && *w) {
        dir = w;
    } else {
        dir = posix::dataHome() + "/velmora/windows";
        posix::makePath(dir);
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
