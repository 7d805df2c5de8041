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
    const Orientation orientation = orientationOf(cinfo);
    configure(cinfo, displayBitsPerPixel, JCS_EXT_BGR);

    Bitmap bitmap(int(cinfo.image_width), int(cinfo.image_height), 24);
    // A picture the library cannot decode at all (a scan naming no component) has no rows to
    // show: its error, as the wallpaper conversion gives it, not an empty picture whose size
    // nothing can be divided by.
    if (!session.start())
        raiseJpegError(session.code());
    const bool quantised = cinfo.quantize_colors;
    const bool cmyk = cinfo.out_color_space == JCS_CMYK;
    const bool inverted = cinfo.saw_Adobe_marker;
    const bool cube = cmyk && displayBitsPerPixel <= 8;
    const int width = bitmap.width(), height = bitmap.height();
    std::vector<JSAMPLE> scratch(quantised ? std::size_t(width) : cmyk ? 4 * std::size_t(width) : 0);

    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        std::uint8_t* out = bitmap.scanLine(y);
        JSAMPROW row = scratch.empty() ? out : scratch.data();
        ok = session.readRows(&row, 1);
        if (!ok)
            break;
        if (quantised) {
            for (int x = 0; x < width; ++x, out += 3) {
                const std::uint32_t c = colourOf(cinfo, scratch[std::size_t(x)]);
                out[0] = std::uint8_t(c);
                out[1] = std::uint8_t(c >> 8);
                out[2] = std::uint8_t(c >> 16);
            }
        } else if (cmyk) {
            forEachCmykColour(scratch.data(), unsigned(width), inverted,
                              [out, cube](unsigned x, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
                                  std::uint8_t* p = out + 3 * std::size_t(x);
                                  if (cube) {
                                      const std::uint32_t c = cubeColour(cubeIndex(r, g, b));
                                      r = c >> 16;
                                      g = c >> 8 & 0xFF;
                                      b = c & 0xFF;
                                  }
                                  p[0] = std::uint8_t(b);
                                  p[1] = std::uint8_t(g);
                                  p[2] = std::uint8_t(r);
                              });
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
    return orientBitmap(std::move(bitmap), orientation);
}

} // namespace velmora::graphics
