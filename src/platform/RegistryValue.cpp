/*
 * Reads one registry string, turning any failure into an empty result.
 */
#include "platform/platform.h"

namespace velmora::platform {

std::string regReadString(const std::string& subKey, const std::string& valueName)
{
    RegKey key = nullptr;
    if (regOpenKey(subKey, kKeyRead, key) != kErrorSuccess)
        return {};
    std::string data;
    // Drops whatever a failed query left, without returning early, so the key still gets closed.
    if (regQueryString(key, valueName, data) != kErrorSuccess)
        data.clear();
    regCloseKey(key);
    return data;
}

} // namespace velmora::platform
