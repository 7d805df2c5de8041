#include "graphics/JpegDecoder.h"

#include <cstring>
#include <vector>

#include "graphics/JpegSession.h"

namespace velmora::graphics {

using namespace jpeg;

Bitmap decodeJpeg(std::string_view bytes, int displayBitsPerPixel)
{
    if (bytes.empty())
        return Bitmap();
    Session session;
    jpeg_decompress_struct& cinfo = session.cinfo();
    if (!session.readHeader(bytes))
        raiseJpegError(session.code());
    configure(cinfo, displayBitsPerPixel, JCS_EXT_BGR);

    Bitmap bitmap(int(cinfo.image_width), int(cinfo.image_height), 24);
    // A picture the library cannot decode at all (a CMYK picture, which it will not turn into
    // colour rows; a scan naming no component) has no rows to show: its error, as the wallpaper
    // conversion gives it, not an empty picture whose size nothing can be divided by.
    if (!session.start())
        raiseJpegError(session.code());
    const bool quantised = cinfo.quantize_colors;
    const int width = bitmap.width(), height = bitmap.height();
    std::vector<JSAMPLE> indexes(quantised ? std::size_t(width) : 0);

    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        JSAMPROW row = quantised ? indexes.data() : bitmap.scanLine(y);
        ok = session.readRows(&row, 1);
        if (ok && quantised) {
            std::uint8_t* out = bitmap.scanLine(y);
            for (int x = 0; x < width; ++x, out += 3) {
                const std::uint32_t c = colourOf(cinfo, indexes[std::size_t(x)]);
                out[0] = std::uint8_t(c);
                out[1] = std::uint8_t(c >> 8);
                out[2] = std::uint8_t(c >> 16);
            }
        }
    }
    if (!ok) {
        const int decoded = int(cinfo.output_scanline);
        if (decoded == 0)
            raiseJpegError(session.code());
        // The row being decoded when the error came may hold part of a picture row.
        for (int y = decoded; y < height; ++y)
            std::memset(bitmap.scanLine(y), 0xFF, bitmap.stride());
    }
    return bitmap;
}

} // namespace velmora::graphics
