/*
 * Takes the extension from the path's text alone.
 */
#include "platform/platform.h"

namespace velmora::platform {

std::string extensionOf(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return {};
    // With "/" as delimiter, the last dot of "a.b/c" belongs to the folder, so the result is
    // empty.
    for (std::size_t i = dot + 1; i < path.size(); ++i)
        if (isPathDelimiter(path[i]))
            return {};
    return path.substr(dot + 1);
}

} // namespace velmora::platform
