#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/Error.h"
#include "graphics/JpegDecoder.h"

// The preview's JPEG decoding, Exif block included. The first byte picks the display depth, so
// that the quantised palette path is reached as well as the direct one, and whether the picture
// is decoded at full size or for a small shown size (scaled, averaged and turned).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int depth = (data[0] & 1) ? 8 : 32;
    try {
        const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
        if (data[0] & 2)
            (void)velmora::graphics::decodeJpegForShowing(bytes, depth, [](velmora::graphics::PictureSize) {
                return velmora::graphics::PictureSize{7, 5};
            });
        else
            (void)velmora::graphics::decodeJpeg(bytes, depth);
    } catch (const velmora::Error&) {
    }
    return 0;
}
