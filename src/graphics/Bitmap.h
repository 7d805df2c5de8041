#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::graphics {

// A picture's width and height in pixels.
struct PictureSize {
    int width = 0;
    int height = 0;
};

// A device-independent bitmap in memory, laid out as Windows lays out DIB pixels: rows of
// blue-green-red(-unused) bytes, each row padded to a multiple of 4 bytes. Rows are addressed
// from the top. 24 bits is the preview's format; 32, 16 (5-5-5) and 8 (with a palette) are the
// screen depths the wallpaper file is written at.
class Bitmap {
public:
    Bitmap() = default; // empty: 0 x 0
    // A bitmap filled white. Raises a clear Error when the size cannot be held.
    Bitmap(int width, int height, int bitsPerPixel);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bitsPerPixel() const { return m_bitsPerPixel; }
    bool empty() const { return m_width == 0 || m_height == 0; }
    std::size_t stride() const { return m_stride; }

    std::uint8_t* scanLine(int y) { return m_pixels.data() + static_cast<std::size_t>(y) * m_stride; }
    const std::uint8_t* scanLine(int y) const { return m_pixels.data() + static_cast<std::size_t>(y) * m_stride; }

    // Colour table of an 8-bit bitmap, entries 0x00RRGGBB.
    std::vector<std::uint32_t>& palette() { return m_palette; }
    const std::vector<std::uint32_t>& palette() const { return m_palette; }

    // The same picture at 24 bits per pixel (an empty bitmap stays empty).
    Bitmap toBitsPerPixel24() const;

    // The pixel at (x, y) as 0x00RRGGBB, whatever the depth.
    std::uint32_t pixel(int x, int y) const;

    // Stride of a DIB row: width * bits rounded up to 32 bits. Raises on overflow.
    static std::size_t strideFor(int width, int bitsPerPixel);

private:
    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 24;
    std::size_t m_stride = 0;
    std::vector<std::uint8_t> m_pixels;
    std::vector<std::uint32_t> m_palette;
};

} // namespace velmora::graphics
