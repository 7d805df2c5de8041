// LXQt: pcmanfm-qt draws the desktop and takes the wallpaper over D-Bus; its settings file keeps
// the choice for the next start.

#include "platform/posix/desktop/DesktopBackend.h"

#include "platform/BmpRowSource.h"
#include "platform/posix/desktop/PcmanfmSettings.h"
#include "platform/posix/desktop/SessionBus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::platform::desktop {

namespace {

const char* const kService = "org.pcmanfm.PCManFM";
const char* const kObject = "/Application";
const char* const kInterface = "org.pcmanfm.Application";

// The profile the running pcmanfm-qt was started with (--profile NAME, --profile=NAME, -p NAME),
// read from its command line; "default" as pcmanfm-qt itself assumes.
std::string runningProfile(unsigned pid)
{
    std::string profile = "default";
    if (pid == 0)
        return profile;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].rfind("--profile=", 0) == 0)
            profile = args[i].substr(10);
        else if ((args[i] == "--profile" || args[i] == "-p") && i + 1 < args.size())
            profile = args[++i];
    }
    // A profile is one folder name; anything else is not one pcmanfm-qt could have used.
    if (profile.empty() || profile == "." || profile == ".." || profile.find('/') != std::string::npos)
        return "default";
    return profile;
}

std::filesystem::path settingsFile(const std::string& profile)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/')
            return {};
        base = std::filesystem::path(home) / ".config";
    }
    return base / "pcmanfm-qt" / profile / "settings.conf";
}

std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary file beside the target and a rename: pcmanfm-qt never reads half a file, and a
// crash leaves the old one. The file keeps its permissions.
bool replaceFile(const std::filesystem::path& file, const std::string& text)
{
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::string temporary = file.string() + ".velmora-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    struct stat old {};
    if (::stat(file.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), file.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

class LxqtBackend final : public DesktopBackend {
public:
    const char* name() const override { return "lxqt"; }

    bool isAvailable() override
    {
        SessionBus bus;
        return bus && bus.hasOwner(kService);
    }

    bool apply(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style) override
    {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
        if (ec || absolute.filename().empty())
            return false;
        SessionBus bus;
        if (!bus)
            return false;
        const std::filesystem::path settings = settingsFile(runningProfile(bus.processOf(kService)));

        // pcmanfm-qt redraws only when the path text differs from the one it holds, and
        // MyWallpaper.bmp keeps its name from one picture to the next. The text it holds is the one
        // in its settings file (it loads it at start and saves it on every change), so when that
        // is already this path, the same file is named through "./" instead.
        std::string shown = absolute.string();
        bool found = false;
        const std::string stored =
            settings.empty() ? std::string() : iniRawValue(readText(settings), "Desktop", "Wallpaper", found);
        if (found && stored == iniStringValue(shown))
            shown = (absolute.parent_path() / "." / absolute.filename()).string();

        if (!bus.call(kService, kObject, kInterface, "setWallpaper",
                      g_variant_new("(ss)", shown.c_str(), styleWord(style)), nullptr))
            return false;
        // pcmanfm-qt saves its settings during that call but leaves the mode it was started with
        // in them (a fresh profile keeps "none" and shows no picture after a restart), so ours
        // go in after it.
        if (!settings.empty())
            replaceFile(settings,
                        withIniValues(readText(settings), "Desktop",
                                      {{"Wallpaper", iniStringValue(shown)}, {"WallpaperMode", styleWord(style)}}));
        alsoPaintRootWindow(path, picture, style);
        return true;
    }
};

} // namespace

std::unique_ptr<DesktopBackend> makeLxqtBackend()
{
    return std::make_unique<LxqtBackend>();
}

} // namespace velmora::platform::desktop
