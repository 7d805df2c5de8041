// The monitors of the X screen, for desktops that are handed one picture for the whole screen.

#include "platform/posix/desktop/DesktopBackend.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace velmora::platform::desktop {

std::vector<Rect> x11MonitorAreas()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return {};
    struct Closer {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    std::unique_ptr<Display, Closer> display(XOpenDisplay(nullptr));
    if (!display)
        return {};
    const int screen = DefaultScreen(display.get());
    const Size root{DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen)};
    std::vector<Rect> monitors;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Monitors arrived with RandR 1.5; asking an older server would be a protocol error.
    if (XRRQueryExtension(display.get(), &eventBase, &errorBase) && XRRQueryVersion(display.get(), &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        if (XRRMonitorInfo* found = XRRGetMonitors(display.get(), RootWindow(display.get(), screen), True, &count)) {
            for (int i = 0; i < count; ++i)
                monitors.push_back({found[i].x, found[i].y, found[i].width, found[i].height});
            XRRFreeMonitors(found);
        }
    }
    return monitorAreas(root, monitors);
}

} // namespace velmora::platform::desktop
