#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "graphics/Bitmap.h"

namespace velmora::graphics {

// Compression values of a BMP info header.
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitfields = 3;

// Where and how the pixels of a BMP file are stored, as its headers describe them.
struct BmpFormat {
    int width = 0;
    int height = 0; // always >= 0; topDown tells the row order
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t redMask = 0, greenMask = 0, blueMask = 0; // 16 and 32 bits
    std::vector<std::uint32_t> palette;                     // 0x00RRGGBB, 8 bits and fewer
    std::uint64_t dataOffset = 0;                           // from the start of the file
    std::size_t stride = 0;                                 // stored row size (uncompressed)

    bool compressed() const { return compression == kBiRle8 || compression == kBiRle4; }
    // Offset in the file of row y counted from the top (uncompressed files).
    std::uint64_t rowOffset(int y) const
    {
        const int stored = topDown ? y : height - 1 - y;
        return dataOffset + std::uint64_t(stored) * stride;
    }
};

// How many bytes of a file's start parseBmpFormat needs at most (headers and colour table).
inline constexpr std::size_t kBmpHeadBytes = 14 + 124 + 12 + 256 * 4;

// Reads the headers from the first bytes of a BMP file of `fileSize` bytes and checks that the
// pixel data fit in the file. Raises "Bitmap image is not valid" for anything unsupported.
BmpFormat parseBmpFormat(std::string_view head, std::uint64_t fileSize);

// One stored row of an uncompressed file as 0x00RRGGBB pixels; `out` holds format.width values.
void convertBmpRow(const BmpFormat& format, const std::uint8_t* row, std::uint32_t* out);

// Expands RLE4 or RLE8 pixel data (the file's bytes from dataOffset on) into a 24-bit bitmap.
// Pixels the data skip take colour 0 of the palette.
Bitmap decodeBmpRle(const BmpFormat& format, std::string_view data);

// A whole BMP file in memory as a 24-bit bitmap. An empty input is an empty bitmap. Raises
// "Bitmap image is not valid", or "Picture is too large (W x H)" when it cannot be held.
Bitmap decodeBmp(std::string_view bytes);

} // namespace velmora::graphics
