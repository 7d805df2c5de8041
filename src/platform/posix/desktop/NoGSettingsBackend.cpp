// Built instead of GSettingsBackend.cpp when GIO is not available: desktops that keep their
// background in GSettings then get the root window only.

#include "platform/posix/desktop/DesktopBackend.h"

namespace velmora::platform::desktop {

std::unique_ptr<DesktopBackend> makeGnomeBackend()
{
    return nullptr;
}

std::unique_ptr<DesktopBackend> makeCinnamonBackend()
{
    return nullptr;
}

std::unique_ptr<DesktopBackend> makeMateBackend()
{
    return nullptr;
}

std::unique_ptr<DesktopBackend> makeXfceBackend()
{
    return nullptr;
}

std::vector<std::string> sessionBusNames()
{
    return {};
}

std::unique_ptr<DesktopBackend> makePlasmaBackend()
{
    return nullptr;
}

std::unique_ptr<DesktopBackend> makeLxqtBackend()
{
    return nullptr;
}

} // namespace velmora::platform::desktop
