// Built instead of GnomeBackend.cpp when GIO is not available: GNOME-family desktops then fall
// back to the root window.

#include "platform/posix/desktop/DesktopBackend.h"

namespace velmora::platform::desktop {

std::unique_ptr<DesktopBackend> makeGnomeBackend()
{
    return nullptr;
}

} // namespace velmora::platform::desktop
