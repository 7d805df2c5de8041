// Whether pcmanfm-qt draws the desktop. The same program is a file manager: owning its bus name
// says only that it runs, not that its window is the desktop the user sees.

#include "platform/posix/desktop/DesktopBackend.h"

#include "platform/posix/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velmora::platform::desktop {

namespace {

using posix::XErrorTrap;

using posix::DisplayPtr;

// Up to `limit` 32-bit items of a window's property of type `type`; empty when it has none.
std::vector<unsigned long> cardinals(Display* display, Window window, Atom property, Atom type, long limit)
{
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, limit, False, type, &actual, &format, &items, &remaining,
                           &data) == Success &&
        data && actual == type && format == 32) {
        const auto* first = reinterpret_cast<const unsigned long*>(data);
        values.assign(first, first + items);
    }
    if (data)
        XFree(data);
    return values;
}

// The windows a desktop window may be among: the window manager's clients (a reparenting manager
// puts the window itself one level down) and, without a manager, the root's own children.
std::vector<Window> topLevelWindows(Display* display, Window root)
{
    std::vector<Window> windows;
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", True);
    if (clientList != None) {
        for (unsigned long window : cardinals(display, root, clientList, XA_WINDOW, 65536))
            windows.push_back(static_cast<Window>(window));
    }
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
        windows.insert(windows.end(), children, children + count);
        XFree(children);
    }
    return windows;
}

bool hasDesktopWindow(unsigned pid)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name || isWaylandSession())
        return false;
    XErrorTrap trap;
    const DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    trap.watch(display.get());
    Display* const d = display.get();
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", True);
    const Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", True);
    const Atom wmPid = XInternAtom(d, "_NET_WM_PID", True);
    if (type == None || desktop == None || wmPid == None)
        return false;
    for (const Window window : topLevelWindows(d, DefaultRootWindow(d))) {
        // A window that went away meanwhile answers with an error and no values.
        const std::vector<unsigned long> types = cardinals(d, window, type, XA_ATOM, 16);
        if (std::find(types.begin(), types.end(), desktop) == types.end())
            continue;
        const std::vector<unsigned long> owner = cardinals(d, window, wmPid, XA_CARDINAL, 1);
        if (!owner.empty() && owner.front() == pid)
            return true;
    }
    return false;
}

} // namespace

std::vector<std::string> processArguments(unsigned pid)
{
    std::vector<std::string> args;
    if (pid == 0)
        return args;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

bool pcmanfmDrawsDesktop(unsigned pid)
{
    if (pid == 0)
        return false;
    // A session starts its desktop so; a file manager told "--desktop" later hands that to the
    // copy already running, whose desktop window then shows it.
    const std::vector<std::string> args = processArguments(pid);
    if (std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), "--desktop") != args.end())
        return true;
    return hasDesktopWindow(pid);
}

} // namespace velmora::platform::desktop
