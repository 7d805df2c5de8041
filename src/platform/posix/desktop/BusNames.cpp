// The names owned on the session bus, which tell which desktop shell is running.

#include "platform/posix/SessionBus.h"
#include "platform/posix/desktop/DesktopBackend.h"

namespace velmora::platform::desktop {

std::vector<std::string> sessionBusNames()
{
    posix::SessionBus bus;
    return bus ? bus.names() : std::vector<std::string>();
}

} // namespace velmora::platform::desktop
