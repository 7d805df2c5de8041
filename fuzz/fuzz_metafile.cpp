#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/Error.h"
#include "graphics/Metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        // A small canvas keeps the runs fast; the records are what is being tested.
        (void)velmora::graphics::decodeMetafile(std::string_view(reinterpret_cast<const char*>(data), size), 1u << 16);
    } catch (const velmora::Error&) {
    }
    return 0;
}
