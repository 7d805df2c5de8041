#include "graphics/JpegDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/JpegSession.h"

namespace velmora::graphics {

using namespace jpeg;

namespace {

// The library's scales are n/8 with n from 1 to 8 (beyond 8 it enlarges); each side comes out
// as the stored side times n/8, rounded up.
constexpr int kScaleDenominator = 8;

unsigned scaledSide(unsigned side, int numerator)
{
    return unsigned((std::uint64_t(side) * unsigned(numerator) + kScaleDenominator - 1) / kScaleDenominator);
}

} // namespace

namespace {

// The decoding once the header is read.
ShownPicture decode(Session& session, int displayBitsPerPixel, const ShownSize& shown)
{
    jpeg_decompress_struct& cinfo = session.cinfo();
    const Orientation orientation = orientationOf(cinfo);
    configure(cinfo, displayBitsPerPixel, JCS_EXT_BGR);

    const bool swaps = orientation.swapsSides();
    const unsigned storedWidth = cinfo.image_width, storedHeight = cinfo.image_height;
    ShownPicture result;
    result.size =
        swaps ? PictureSize{int(storedHeight), int(storedWidth)} : PictureSize{int(storedWidth), int(storedHeight)};
    // What has to be covered, in the stored picture's own directions.
    unsigned coverWidth = storedWidth, coverHeight = storedHeight;
    if (shown) {
        const PictureSize target = shown(result.size);
        coverWidth = unsigned(std::clamp(swaps ? target.height : target.width, 1, int(storedWidth)));
        coverHeight = unsigned(std::clamp(swaps ? target.width : target.height, 1, int(storedHeight)));
        int numerator = 1;
        while (numerator < kScaleDenominator &&
               (scaledSide(storedWidth, numerator) < coverWidth || scaledSide(storedHeight, numerator) < coverHeight))
            ++numerator;
        cinfo.scale_num = unsigned(numerator);
        cinfo.scale_denom = kScaleDenominator;
    }
    if (!session.calculateOutputSize())
        raiseJpegError(session.code());

    Bitmap bitmap(int(cinfo.output_width), int(cinfo.output_height), 24);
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
    // The smallest scale can still be many times what is shown (1/8 of a panorama): the rest
    // is averaged away by a whole factor that keeps it covered.
    const int factor = int(std::min(unsigned(width) / coverWidth, unsigned(height) / coverHeight));
    if (shown && factor >= 2)
        bitmap = shrinkBitmap(bitmap, factor);
    result.bitmap = orientBitmap(std::move(bitmap), orientation);
    return result;
}

} // namespace

ShownPicture decodeJpegForShowing(std::string_view bytes, int displayBitsPerPixel, const ShownSize& shown)
{
    if (bytes.empty())
        return {};
    Session session;
    if (!session.readHeader(bytes))
        raiseJpegError(session.code());
    return decode(session, displayBitsPerPixel, shown);
}

ShownPicture decodeJpegForShowing(ByteSource& bytes, int displayBitsPerPixel, const ShownSize& shown)
{
    Session session;
    if (!session.readHeader(bytes))
        raiseJpegError(session.code());
    return decode(session, displayBitsPerPixel, shown);
}

Bitmap decodeJpeg(std::string_view bytes, int displayBitsPerPixel)
{
    return decodeJpegForShowing(bytes, displayBitsPerPixel, nullptr).bitmap;
}

Bitmap shrinkBitmap(const Bitmap& bitmap, int factor)
{
    Bitmap small(bitmap.width() / factor, bitmap.height() / factor, 24);
    const int width = small.width();
    const std::uint32_t area = std::uint32_t(factor) * std::uint32_t(factor);
    std::vector<std::uint32_t> sums(3 * std::size_t(width));
    for (int y = 0; y < small.height(); ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int k = 0; k < factor; ++k) {
            const std::uint8_t* from = bitmap.scanLine(y * factor + k);
            for (int x = 0; x < width; ++x)
                for (int i = 0; i < factor; ++i, from += 3) {
                    sums[3 * std::size_t(x)] += from[0];
                    sums[3 * std::size_t(x) + 1] += from[1];
                    sums[3 * std::size_t(x) + 2] += from[2];
                }
        }
        std::uint8_t* to = small.scanLine(y);
        for (std::size_t i = 0; i < sums.size(); ++i)
            to[i] = std::uint8_t((sums[i] + area / 2) / area);
    }
    return small;
}

} // namespace velmora::graphics
