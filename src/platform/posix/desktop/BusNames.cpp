// The names owned on the session bus, which tell which desktop shell is running.

#include "platform/posix/SessionBus.h"
#include "platform/posix/desktop/DesktopBackend.h"

namespace velmora::platform::desktop {

std::vector<std::string> sessionBusNames()
{
    posix::SessionBus bus;
    if (!bus)
        return {};
    std::vector<std::string> names = bus.names();
    const char* const pcmanfm = "org.pcmanfm.PCManFM";
    std::erase_if(names, [&](const std::string& name) {
        return name == pcmanfm && !pcmanfmDrawsDesktop(bus.processOf(pcmanfm));
    });
    return names;
}

} // namespace velmora::platform::desktop
