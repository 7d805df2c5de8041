/*
 * Builds the error texts the user sees: the full-stop rule, messages raised in several places and
 * the reasons a wallpaper is not shown.
 */
#include "common/Error.h"

namespace velmora {

std::string withFullStop(const std::string& message)
{
    // Compared as unsigned bytes, so a message ending in a UTF-8 byte such as 0xA9 (169) gets the
    // stop, while one ending in ")" (41, below 46) does not.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + '.';
    return message;
}

std::string listIndexOutOfBounds(int index)
{
    return "List index out of bounds (" + std::to_string(index) + ")";
}

std::string failedToSetData(const std::string& valueName)
{
    return "Failed to set data for '" + valueName + "'";
}

const char* const kNoDesktopFound = "The wallpaper cannot be shown: no desktop was found to show it on";
const char* const kDesktopNotSupported = "The wallpaper cannot be shown: this desktop is not supported";
const char* const kDesktopRefused = "The wallpaper cannot be shown: the desktop did not accept it";

} // namespace velmora
