/*
 * Joins a path and the system's text for an error code into one message.
 */
#include "platform/FileErrors.h"

#include "platform/platform.h"

namespace velmora {

std::string cannotOpenFile(const std::string& path, std::uint32_t systemError)
{
    // That text comes without trailing dots, so the message ends without one.
    return "Cannot open file \"" + path + "\". " + platform::systemErrorMessage(systemError);
}

std::string cannotCreateFile(const std::string& path, std::uint32_t systemError)
{
    return "Cannot create file \"" + path + "\". " + platform::systemErrorMessage(systemError);
}

} // namespace velmora
