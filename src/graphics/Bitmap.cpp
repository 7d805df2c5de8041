/*
 * Holds a picture's pixels in one block of padded rows and gives them back as 0x00RRGGBB at each
 * supported depth. The sized constructor checks depth and size before it allocates, then fills the
 * rows with white. scanLine() finds a row through the stride, pixel() decodes one value from it,
 * and toBitsPerPixel24() copies a picture through pixel(). Neither scanLine() nor pixel() checks
 * its coordinates, so callers must stay inside the picture.
 */
#include "graphics/Bitmap.h"

#include <cstring>
#include <limits>
#include <string>

#include "common/Error.h"

namespace velmora::graphics {

namespace {

// The most pixel memory one picture may take. Large enough for any camera picture at 24 bits
// (a 100-megapixel frame is 300 MB), small enough that a forged header cannot exhaust memory.
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t(1) << 30;

[[noreturn]] void raiseTooLarge(int width, int height)
{
    throw Error(pictureTooLarge(width, height));
}

bool supportedDepth(int bitsPerPixel)
{
    return bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32;
}

} // namespace

std::size_t Bitmap::strideFor(int width, int bitsPerPixel)
{
    if (width < 0 || bitsPerPixel <= 0)
        raiseTooLarge(width, 1);
    const std::uint64_t bits = std::uint64_t(width) * std::uint64_t(bitsPerPixel);
    // Rounds up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    const std::uint64_t stride = (bits + 31) / 32 * 4;
    if (stride > std::numeric_limits<std::size_t>::max())
        raiseTooLarge(width, 1);
    return static_cast<std::size_t>(stride);
}

Bitmap::Bitmap(int width, int height, int bitsPerPixel)
{
    if (!supportedDepth(bitsPerPixel))
        throw Error("Unsupported bitmap depth (" + std::to_string(bitsPerPixel) + " bits per pixel)");
    if (width < 0 || height < 0)
        raiseTooLarge(width, height);
    const std::size_t stride = strideFor(width, bitsPerPixel);
    // Dividing the limit avoids a product that could overflow. At height 40000 the limit allows
    // 26843 bytes a row, so a 24-bit picture 10000 wide (stride 30000) is refused.
    if (height != 0 && stride > kMaxPixelBytes / std::uint64_t(height))
        raiseTooLarge(width, height);

    m_width = width;
    m_height = height;
    m_bitsPerPixel = bitsPerPixel;
    // Must be set before the fill below, since scanLine() multiplies by it.
    m_stride = stride;
    if (bitsPerPixel == 8)
        m_palette.assign(1, 0x00FFFFFFu); // index 0 is white until a caller sets its colours
    if (width == 0 || height == 0)
        return;

    switch (bitsPerPixel) {
    case 8:
        m_pixels.assign(stride * std::size_t(height), 0);
        break;
    case 16:
        m_pixels.resize(stride * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = scanLine(y);
            for (int x = 0; x < width; ++x) {
                // White in 5-5-5 is 0x7FFF, stored low byte first; the top bit stays clear, so a
                // plain 0xFF fill would not do.
                row[2 * x] = 0xFF;
                row[2 * x + 1] = 0x7F;
            }
            // The padding is zeroed, so the row's bytes do not depend on what lies past the last
            // pixel.
            std::memset(row + 2 * std::size_t(width), 0, stride - 2 * std::size_t(width));
        }
        break;
    default:
        m_pixels.assign(stride * std::size_t(height), 0xFF);
        break;
    }
}

std::uint32_t Bitmap::pixel(int x, int y) const
{
    const std::uint8_t* row = scanLine(y);
    switch (m_bitsPerPixel) {
    case 8: {
        const std::uint8_t index = row[x];
        // An index past the end of the colour table reads as black instead of reading outside the
        // table.
        return index < m_palette.size() ? (m_palette[index] & 0x00FFFFFFu) : 0;
    }
    case 16: {
        const unsigned v = unsigned(row[2 * x]) | (unsigned(row[2 * x + 1]) << 8);
        // Each 5-bit channel is widened so that full intensity stays full (31 -> 255).
        const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
    }
    case 24: {
        const std::uint8_t* p = row + 3 * std::size_t(x);
        return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
    default: {
        // The fourth byte is unused and left out of the result.
        const std::uint8_t* p = row + 4 * std::size_t(x);
        return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
    }
}

Bitmap Bitmap::toBitsPerPixel24() const
{
    if (m_bitsPerPixel == 24)
        return *this;
    // Width and height are kept even when just one of them is 0, so a 0 x 5 picture stays 0 x 5
    // with no pixels.
    if (empty()) {
        Bitmap result;
        result.m_width = m_width;
        result.m_height = m_height;
        result.m_stride = strideFor(m_width, 24);
        return result;
    }
    Bitmap result(m_width, m_height, 24);
    for (int y = 0; y < m_height; ++y) {
        std::uint8_t* out = result.scanLine(y);
        for (int x = 0; x < m_width; ++x) {
            const std::uint32_t c = pixel(x, y);
            out[3 * x] = std::uint8_t(c);
            out[3 * x + 1] = std::uint8_t(c >> 8);
            out[3 * x + 2] = std::uint8_t(c >> 16);
        }
    }
    return result;
}

} // namespace velmora::graphics
