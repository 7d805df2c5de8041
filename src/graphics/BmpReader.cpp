/*
 * Decodes a BMP held in memory into a 24-bit Bitmap. decodeBmp() has parseBmpFormat() check the
 * headers and fill a BmpFormat with size, masks, palette and data offset, and the later steps rely
 * on those checks. Run-length data then go whole to decodeBmpRle(); other pictures go row by row
 * through convertBmpRow(), which yields 0x00RRGGBB values that are stored as blue, green, red.
 * Headers that do not hold together raise an Error, while run-length data that break off early
 * still give a picture.
 */
#include "graphics/BmpReader.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "common/Error.h"
#include "graphics/Bytes.h"

namespace velmora::graphics {

namespace {

[[noreturn]] void invalid()
{
    throw Error("Bitmap image is not valid");
}

// Widens a masked channel to 8 bits, whatever the mask's width and place.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;

    explicit Channel(std::uint32_t m) : mask(m)
    {
        if (m != 0) {
            shift = std::countr_zero(m);
            // The channel's largest value, the divisor for scaling: mask 0x7C00 gives shift 10 and
            // max 31, so 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131.
            max = m >> shift;
        }
    }
    std::uint32_t operator()(std::uint32_t v) const
    {
        // An empty mask means the channel is absent; it reads as 0 and the division is avoided.
        if (max == 0)
            return 0;
        // Multiplied in 64 bits, since a wide mask times 255 would overflow 32.
        return std::uint32_t(std::uint64_t((v & mask) >> shift) * 255 / max);
    }
};

std::uint32_t paletteColour(const BmpFormat& f, unsigned index)
{
    // A table may hold fewer colours than the pixels can name; the missing ones are black.
    return index < f.palette.size() ? f.palette[index] : 0;
}

void putPixel24(Bitmap& b, int x, int y, std::uint32_t c)
{
    std::uint8_t* p = b.scanLine(y) + 3 * std::size_t(x);
    p[0] = std::uint8_t(c);
    p[1] = std::uint8_t(c >> 8);
    p[2] = std::uint8_t(c >> 16);
}

// Refuses the depths and compressions Windows does not write together.
void checkCompression(const BmpFormat& f, bool core)
{
    const int bpp = f.bitsPerPixel;
    switch (f.compression) {
    case kBiRgb:
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
            invalid();
        break;
    case kBiRle8:
        // Run-length rows are decoded from the bottom up only, so a top-down picture is refused.
        if (bpp != 8 || f.topDown)
            invalid();
        break;
    case kBiRle4:
        if (bpp != 4 || f.topDown)
            invalid();
        break;
    case kBiBitfields:
        if (core || (bpp != 16 && bpp != 32))
            invalid();
        break;
    default:
        invalid();
    }
}

// The colour masks of 16- and 32-bit pictures, given or implied; returns where the colour table
// starts.
std::size_t readMasks(std::string_view head, std::uint32_t infoSize, BmpFormat& f)
{
    // The file header takes 14 bytes, so with a 40-byte info header the table starts at 54, or at
    // 66 when three masks come between.
    std::size_t paletteStart = 14 + infoSize;
    if (f.compression == kBiBitfields) {
        // A 40-byte header is followed by the three masks; the longer ones hold them inside.
        if (infoSize == 40)
            paletteStart += 12;
        // The masks lie at bytes 54 to 65 in either layout, so 66 bytes must be there.
        if (head.size() < 14 + 40 + 12)
            invalid();
        f.redMask = u32(head, 54);
        f.greenMask = u32(head, 58);
        f.blueMask = u32(head, 62);
    } else if (f.bitsPerPixel == 16) {
        f.redMask = 0x7C00;
        f.greenMask = 0x03E0;
        f.blueMask = 0x001F;
    } else if (f.bitsPerPixel == 32) {
        f.redMask = 0xFF0000;
        f.greenMask = 0x00FF00;
        f.blueMask = 0x0000FF;
    }
    return paletteStart;
}

} // namespace

BmpFormat parseBmpFormat(std::string_view head, std::uint64_t fileSize)
{
    // 18 bytes cover the two fields read next, the last of which ends at byte 17.
    if (head.size() < 18 || head[0] != 'B' || head[1] != 'M')
        invalid();
    const std::uint32_t offBits = u32(head, 10);
    const std::uint32_t infoSize = u32(head, 14);
    const bool core = infoSize == 12;
    if (!core && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        invalid();
    // Covers the fixed offsets read below: up to byte 25 for the 12-byte header, up to byte 49 for
    // the others.
    if (head.size() < 14 + std::size_t(infoSize))
        invalid();

    BmpFormat f;
    std::int64_t width, height;
    std::uint32_t planes, colours = 0;
    if (core) {
        width = u16(head, 18); // unsigned in the core header: always bottom-up
        height = u16(head, 20);
        planes = u16(head, 22);
        f.bitsPerPixel = int(u16(head, 24));
    } else {
        width = std::int32_t(u32(head, 18));
        height = std::int32_t(u32(head, 22));
        planes = u16(head, 26);
        f.bitsPerPixel = int(u16(head, 28));
        f.compression = u32(head, 30);
        colours = u32(head, 46);
    }
    (void)planes; // writers disagree about it and no reader relies on it
    // The smallest 32-bit height has no positive counterpart, so it could not be negated below.
    if (width < 0 || height == std::numeric_limits<std::int32_t>::min())
        invalid();
    f.topDown = height < 0;
    f.width = int(width);
    f.height = int(height < 0 ? -height : height);

    checkCompression(f, core);
    const int bpp = f.bitsPerPixel;
    const std::size_t paletteStart = readMasks(head, infoSize, f);

    const std::size_t entrySize = core ? 3 : 4;
    std::uint64_t entries = 0;
    if (bpp <= 8) {
        const std::uint32_t full = 1u << bpp;
        // A count of 0 means the full table, 256 colours at 8 bits; a larger count than the depth
        // can address is cut to that.
        entries = (colours == 0 || colours > full) ? full : colours;
    } else {
        entries = colours; // an optional table for palette devices; skipped
    }
    std::uint64_t dataOffset = offBits;
    // With no offset given, the pixels follow the table: 54 + 256 * 4 = 1078 for a full 8-bit one.
    if (dataOffset == 0)
        dataOffset = paletteStart + entries * entrySize;
    // Both bounds matter later: the subtractions of paletteStart and from fileSize would wrap
    // without them.
    if (dataOffset < paletteStart || dataOffset > fileSize)
        invalid();
    if (bpp <= 8) {
        // Some writers declare more colours than they store before the pixels: keep what is there.
        entries = std::min<std::uint64_t>(entries, (dataOffset - paletteStart) / entrySize);
        if (paletteStart + entries * entrySize > head.size())
            invalid();
        f.palette.reserve(std::size_t(entries));
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t at = paletteStart + i * entrySize;
            // Stored blue, green, red, and packed here as 0x00RRGGBB; a fourth byte, if there is
            // one, is skipped.
            f.palette.push_back(std::uint32_t(std::uint8_t(head[at])) | std::uint32_t(std::uint8_t(head[at + 1])) << 8 |
                                std::uint32_t(std::uint8_t(head[at + 2])) << 16);
        }
    }
    f.dataOffset = dataOffset;
    f.stride = Bitmap::strideFor(f.width, bpp);

    // All rows must be in the file, so the row loop needs no check of its own. Run-length data
    // have no fixed length and are checked while decoding.
    if (!f.compressed() && f.height > 0) {
        const std::uint64_t available = fileSize - dataOffset;
        if (f.stride > available / std::uint64_t(f.height))
            invalid();
    }
    return f;
}

void convertBmpRow(const BmpFormat& f, const std::uint8_t* row, std::uint32_t* out)
{
    const int w = f.width;
    switch (f.bitsPerPixel) {
    case 1:
        for (int x = 0; x < w; ++x)
            out[x] = paletteColour(f, (row[x >> 3] >> (7 - (x & 7))) & 1);
        break;
    case 4:
        for (int x = 0; x < w; ++x)
            out[x] = paletteColour(f, (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4));
        break;
    case 8:
        for (int x = 0; x < w; ++x)
            out[x] = paletteColour(f, row[x]);
        break;
    case 24:
        for (int x = 0; x < w; ++x, row += 3)
            out[x] = std::uint32_t(row[2]) << 16 | std::uint32_t(row[1]) << 8 | row[0];
        break;
    case 16:
    case 32: {
        // The usual 32-bit layout needs no scaling; Channel would give the same values with a
        // division for each channel.
        if (f.bitsPerPixel == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF) {
            for (int x = 0; x < w; ++x, row += 4)
                out[x] = std::uint32_t(row[2]) << 16 | std::uint32_t(row[1]) << 8 | row[0];
            break;
        }
        const Channel r(f.redMask), g(f.greenMask), b(f.blueMask);
        const int bytes = f.bitsPerPixel / 8;
        for (int x = 0; x < w; ++x, row += bytes) {
            std::uint32_t v = std::uint32_t(row[0]) | std::uint32_t(row[1]) << 8;
            if (bytes == 4)
                v |= std::uint32_t(row[2]) << 16 | std::uint32_t(row[3]) << 24;
            out[x] = r(v) << 16 | g(v) << 8 | b(v);
        }
        break;
    }
    default:
        invalid();
    }
}

Bitmap decodeBmpRle(const BmpFormat& f, std::string_view data)
{
    // The constructor refuses a size over the memory limit before any data are read.
    Bitmap bitmap(f.width, f.height, 24);
    if (bitmap.empty())
        return bitmap;
    // Pixels that the data skip keep palette colour 0. The new bitmap is already white, so a white
    // background needs no fill.
    const std::uint32_t background = paletteColour(f, 0);
    if (background != 0x00FFFFFFu)
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                putPixel24(bitmap, x, y, background);

    const bool rle4 = f.compression == kBiRle4;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const std::size_t n = data.size();
    std::size_t i = 0;
    int x = 0, row = 0; // row counted from the bottom, as the data run
    // x never runs past the width, so no amount of data can overflow it.
    auto put = [&](unsigned index) {
        if (x < f.width) {
            putPixel24(bitmap, x, f.height - 1 - row, paletteColour(f, index));
            ++x;
        }
    };
    // Data that end without the end-of-bitmap code are taken as far as they go.
    while (i + 1 < n && row < f.height) {
        const unsigned count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            // The rest of a run beyond the right edge is dropped, not wrapped; x returns to 0 only
            // at an end-of-line code.
            if (x >= f.width)
                continue;
            // In 4-bit data the two halves of the byte alternate, high first: count 3 with value
            // 0x12 gives 1, 2, 1.
            for (unsigned k = 0; k < count && x < f.width; ++k)
                put(rle4 ? ((k & 1) ? (value & 15) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++row;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (i + 1 >= n)
                break;
            // x is held at the width; row may go past the top, and the loop condition then ends
            // the decoding before anything is drawn.
            x = std::min(x + p[i], f.width);
            row += p[i + 1];
            i += 2;
        } else { // absolute run of `value` pixels, padded to a 16-bit boundary
            const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            // A run cut short by the end of the data is not drawn; what came before it is kept.
            if (i + bytes > n)
                break;
            for (unsigned k = 0; k < value; ++k)
                put(rle4 ? ((k & 1) ? (p[i + k / 2] & 15) : (p[i + k / 2] >> 4)) : p[i + k]);
            // Five 4-bit pixels take 3 bytes, and 4 are skipped. This may step past the end when
            // the padding is absent, which the loop condition catches.
            i += (bytes + 1) & ~std::size_t(1);
        }
    }
    return bitmap;
}

Bitmap decodeBmp(std::string_view bytes)
{
    // No bytes at all give an empty bitmap, not an error.
    if (bytes.empty())
        return Bitmap();
    const BmpFormat f = parseBmpFormat(bytes.substr(0, kBmpHeadBytes), bytes.size());
    // The offset was checked against the full size, so substr() cannot throw here.
    if (f.compressed())
        return decodeBmpRle(f, bytes.substr(std::size_t(f.dataOffset)));
    Bitmap bitmap(f.width, f.height, 24);
    if (bitmap.empty())
        return bitmap;
    std::vector<std::uint32_t> line(std::size_t(f.width));
    const auto* base = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (int y = 0; y < f.height; ++y) {
        convertBmpRow(f, base + f.rowOffset(y), line.data());
        std::uint8_t* out = bitmap.scanLine(y);
        for (int x = 0; x < f.width; ++x, out += 3) {
            out[0] = std::uint8_t(line[std::size_t(x)]);
            out[1] = std::uint8_t(line[std::size_t(x)] >> 8);
            out[2] = std::uint8_t(line[std::size_t(x)] >> 16);
        }
    }
    return bitmap;
}

} // namespace velmora::graphics
