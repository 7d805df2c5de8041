// Reading a whole file needs nothing but the platform's own input file, so every system shares it.
#include "platform/platform.h"

#include <algorithm>
#include <vector>

namespace velmora::platform {

std::uint32_t readWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes)
{
    contents.clear();
    InputFile file;
    if (const auto rc = file.open(path))
        return rc;
    const std::int64_t size = file.size();
    if (size > 0) {
        if (static_cast<std::uint64_t>(size) > maxBytes)
            return kErrorNotEnoughMemory;
        contents.reserve(static_cast<std::size_t>(size));
    }
    // Settings and the registry are read many times and are small: a buffer just past the size
    // reaches the end in one read without clearing a megabyte each time.
    const std::size_t chunk = std::size_t(1) << 20;
    std::vector<char> buffer(size > 0
                                 ? static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(size) + 1, chunk))
                                 : std::size_t(1) << 16);
    for (;;) {
        std::size_t got = 0;
        if (const auto rc = file.read(buffer.data(), buffer.size(), got))
            return rc;
        if (got == 0)
            return kErrorSuccess;
        if (contents.size() + got > maxBytes)
            return kErrorNotEnoughMemory;
        contents.append(buffer.data(), got);
    }
}

} // namespace velmora::platform
