// velmora-restore-wallpaper: started at logon by an XDG autostart entry. A plain X session
// forgets the root window's picture when it ends, whereas Windows shows the stored wallpaper
// again at every logon; this puts the one stored in the emulated registry back, with its stored
// style, through the same root backend the program uses. Where a desktop keeps its own
// wallpaper, or there is nothing valid to show, it leaves the desktop alone and says why.

#include "common/Error.h"
#include "platform/BmpRowSource.h"
#include "platform/platform.h"
#include "platform/posix/desktop/DesktopBackend.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace velmora;

int say(const std::string& text, int status)
{
    std::fprintf(stderr, "velmora-restore-wallpaper: %s\n", text.c_str());
    return status;
}

int restore()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return say("no X display in this session; nothing to restore", 0);
    if (platform::desktop::isWaylandSession())
        return say("a Wayland session shows its own background, not the X root window; nothing to restore", 0);
    const std::unique_ptr<platform::desktop::DesktopBackend> backend = platform::desktop::chooseDesktopBackend();
    if (!backend || std::string(backend->name()) != "x11")
        return say(std::string("this session's desktop (") + (backend ? backend->name() : "unknown") +
                       ") keeps its own wallpaper; nothing to restore",
                   0);
    const std::string path = platform::regReadString("Control Panel\\Desktop", "Wallpaper");
    if (path.empty())
        return say("no wallpaper is stored; nothing to restore", 0);
    if (!platform::fileExists(path))
        return say("the stored wallpaper \"" + path + "\" is gone; nothing to restore", 0);
    try {
        graphics::BmpRowSource check(path);
    } catch (const Error& e) {
        return say("the stored wallpaper \"" + path + "\" cannot be shown: " + e.what(), 0);
    }
    if (!platform::setDesktopWallpaper(path))
        return say("the wallpaper \"" + path + "\" could not be put on the X root window", 1);
    return 0;
}

} // namespace

int main(int argc, char** /*argv*/)
{
    if (argc > 1)
        return say("takes no arguments", 2);
    try {
        return restore();
    } catch (const std::exception& e) {
        return say(e.what(), 1);
    }
}
