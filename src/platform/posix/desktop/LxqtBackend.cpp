// LXQt: pcmanfm-qt draws the desktop and takes the wallpaper over D-Bus; its settings file keeps
// the choice for the next start.

#include "platform/posix/desktop/DesktopBackend.h"

#include "platform/BmpRowSource.h"
#include "platform/posix/Posix.h"
#include "platform/posix/desktop/PcmanfmSettings.h"
#include "platform/posix/SessionBus.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velmora::platform::desktop {

namespace {

using posix::kDesktopWorkMs;
using posix::SessionBus;

const char* const kService = "org.pcmanfm.PCManFM";
const char* const kObject = "/Application";
const char* const kInterface = "org.pcmanfm.Application";

// The profile the running pcmanfm-qt was started with (--profile NAME, --profile=NAME, -p NAME),
// read from its command line; "default" as pcmanfm-qt itself assumes.
std::string runningProfile(unsigned pid)
{
    std::string profile = "default";
    const std::vector<std::string> args = processArguments(pid);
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
    return std::filesystem::path(posix::configHome()) / "pcmanfm-qt" / profile / "settings.conf";
}

class LxqtBackend final : public DesktopBackend {
public:
    const char* name() const override { return "lxqt"; }

    bool isAvailable() override
    {
        SessionBus bus;
        return bus && bus.hasOwner(kService) && pcmanfmDrawsDesktop(bus.processOf(kService));
    }

    bool apply(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style) override
    {
        SessionBus bus;
        if (!bus)
            return false;
        // The settings file is the user's: one that cannot be read whole or may not be written is
        // left as it is, and the desktop is not asked either (it would save over the file itself).
        const std::filesystem::path settings = settingsFile(runningProfile(bus.processOf(kService)));
        const std::filesystem::path target = settings.empty() ? settings : settingsFileTarget(settings);
        std::string text;
        if (!settings.empty() && (target.empty() || !readSettingsForUpdate(target, text)))
            return false;
        // pcmanfm-qt redraws only when the path text differs from the one it holds.
        const std::string shown = freshNameFor(path);
        if (shown.empty())
            return false;
        if (!bus.call(kService, kObject, kInterface, "setWallpaper",
                      g_variant_new("(ss)", shown.c_str(), styleWord(style)), nullptr, nullptr, kDesktopWorkMs))
            return false;
        // pcmanfm-qt saves its settings during that call but leaves the mode it was started with
        // in them (a fresh profile keeps "none" and shows no picture after a restart), so ours
        // go in after it, into what it saved.
        if (!target.empty() && (!readSettingsForUpdate(target, text) ||
                                !replaceSettingsFile(target, withIniValues(text, "Desktop",
                                                                           {{"Wallpaper", iniStringValue(shown)},
                                                                            {"WallpaperMode", styleWord(style)}}))))
            return false;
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
