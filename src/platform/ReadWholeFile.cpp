// Reading a whole file needs nothing but the platform's own input file, so every system shares it.
#include "platform/platform.h"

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
    std::vector<char> buffer(std::size_t(1) << 20);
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
