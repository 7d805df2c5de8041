#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/Error.h"
#include "graphics/JpegDecoder.h"

// The preview's JPEG decoding. The first byte picks the display depth, so that the quantised
// palette path is reached as well as the direct one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int depth = (data[0] & 1) ? 8 : 32;
    try {
        (void)velmora::graphics::decodeJpeg(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), depth);
    } catch (const velmora::Error&) {
    }
    return 0;
}
