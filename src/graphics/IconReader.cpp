#include "graphics/IconReader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/Error.h"
#include "graphics/Bytes.h"
#include "graphics/BmpReader.h"
#include "graphics/Png.h"

namespace velmora::graphics {

namespace {

[[noreturn]] void invalid()
{
    throw Error("Icon image is not valid");
}

// Icons are small by nature; this bounds what a forged header can make us draw. Stored images
// are bounded by the file's own size as well; compressed ones only by this.
constexpr int kMaxIconSide = 4096;
constexpr int kMaxPngSide = 2048;

struct IconImage {
    std::string_view data; // the image's bytes: a DIB header, colour table, colour and mask rows
    BmpFormat format;      // the colour rows as a bitmap of the icon's own height
    std::size_t maskStride = 0;
    bool hasMask = false;
};

// Reads an image's DIB header; false for what cannot be drawn (PNG entries, odd formats, data
// that do not fit).
bool parseImage(std::string_view data, IconImage& image)
{
    if (data.size() < 40)
        return false;
    const std::uint32_t headerSize = u32(data, 0);
    if (headerSize < 40 || headerSize > data.size())
        return false;
    const std::int32_t width = std::int32_t(u32(data, 4));
    const std::int32_t doubledHeight = std::int32_t(u32(data, 8));
    const int bpp = int(u16(data, 14));
    const std::uint32_t compression = u32(data, 16);
    const std::uint32_t colours = u32(data, 32);
    if (width <= 0 || width > kMaxIconSide || doubledHeight <= 0 || doubledHeight > 2 * kMaxIconSide)
        return false;
    if (compression != kBiRgb)
        return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;

    BmpFormat& f = image.format;
    f.width = width;
    f.height = doubledHeight / 2; // the colour rows, then as many mask rows
    if (f.height == 0)
        return false;
    f.bitsPerPixel = bpp;
    f.compression = kBiRgb;
    if (bpp == 16) {
        f.redMask = 0x7C00;
        f.greenMask = 0x03E0;
        f.blueMask = 0x001F;
    } else if (bpp == 32) {
        f.redMask = 0xFF0000;
        f.greenMask = 0x00FF00;
        f.blueMask = 0x0000FF;
    }
    std::uint64_t entries = 0;
    if (bpp <= 8)
        entries = (colours == 0 || colours > (1u << bpp)) ? (1u << bpp) : colours;
    const std::uint64_t tableEnd = headerSize + entries * 4;
    if (tableEnd > data.size())
        return false;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = headerSize + 4 * i;
        f.palette.push_back(u32(data, at) & 0x00FFFFFFu);
    }
    f.dataOffset = tableEnd;
    f.stride = Bitmap::strideFor(width, bpp);
    image.maskStride = Bitmap::strideFor(width, 1);
    const std::uint64_t colourBytes = std::uint64_t(f.stride) * std::uint64_t(f.height);
    const std::uint64_t maskBytes = std::uint64_t(image.maskStride) * std::uint64_t(f.height);
    if (tableEnd + colourBytes > data.size())
        return false;
    // Writers of alpha icons sometimes leave the mask out; the alpha then decides alone.
    image.hasMask = tableEnd + colourBytes + maskBytes <= data.size();
    if (!image.hasMask && bpp != 32)
        return false;
    image.data = data;
    return true;
}

// The image drawn on white: the mask (or the alpha channel) decides what shows through.
std::optional<Bitmap> drawImage(const IconImage& image)
{
    const BmpFormat& f = image.format;
    const auto* base = reinterpret_cast<const std::uint8_t*>(image.data.data());
    const std::uint8_t* maskBase = base + f.dataOffset + f.stride * std::size_t(f.height);

    bool alpha = false;
    if (f.bitsPerPixel == 32)
        for (int y = 0; y < f.height && !alpha; ++y)
            for (int x = 0; x < f.width && !alpha; ++x)
                alpha = base[f.rowOffset(y) + 4 * std::size_t(x) + 3] != 0;
    if (!alpha && !image.hasMask)
        return std::nullopt;

    Bitmap bitmap(f.width, f.height, 24);
    std::vector<std::uint32_t> line(std::size_t(f.width));
    for (int y = 0; y < f.height; ++y) {
        convertBmpRow(f, base + f.rowOffset(y), line.data());
        const std::uint8_t* colourRow = base + f.rowOffset(y);
        const std::uint8_t* maskRow = maskBase + std::size_t(f.height - 1 - y) * image.maskStride;
        std::uint8_t* out = bitmap.scanLine(y);
        for (int x = 0; x < f.width; ++x, out += 3) {
            std::uint32_t c = line[std::size_t(x)];
            if (alpha) {
                const std::uint32_t a = colourRow[4 * std::size_t(x) + 3];
                auto blend = [a](std::uint32_t v) { return (v * a + 255 * (255 - a) + 127) / 255; };
                c = blend(c >> 16 & 0xFF) << 16 | blend(c >> 8 & 0xFF) << 8 | blend(c & 0xFF);
            } else if ((maskRow[x >> 3] >> (7 - (x & 7))) & 1) {
                // What the mask draws over a white background: the screen inverted where the
                // colour is set, white where it is black (the usual transparent pixel).
                c ^= 0x00FFFFFFu;
            }
            out[0] = std::uint8_t(c);
            out[1] = std::uint8_t(c >> 8);
            out[2] = std::uint8_t(c >> 16);
        }
    }
    return bitmap;
}

} // namespace

Bitmap decodeIcon(std::string_view bytes)
{
    if (bytes.size() < 6 || u16(bytes, 0) != 0 || u16(bytes, 2) != 1)
        invalid();
    const std::size_t count = u16(bytes, 4);
    if (count == 0 || 6 + 16 * count > bytes.size())
        invalid();

    struct Candidate {
        std::uint64_t area;
        int depth;
        bool png;
        IconImage image;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint64_t size = u32(bytes, entry + 8), offset = u32(bytes, entry + 12);
        if (offset + size > bytes.size())
            invalid();
        const std::string_view data = bytes.substr(std::size_t(offset), std::size_t(size));
        IconImage image;
        if (const auto png = readPngSize(data)) {
            image.data = data;
            candidates.push_back({std::uint64_t(png->width) * std::uint64_t(png->height), 32, true, image});
        } else if (parseImage(data, image)) {
            candidates.push_back({std::uint64_t(image.format.width) * std::uint64_t(image.format.height),
                                  image.format.bitsPerPixel, false, image});
        }
    }
    // The largest image, and of those the deepest; one that cannot be decoded gives way to
    // the next.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.area != b.area ? a.area > b.area : a.depth > b.depth;
    });
    for (const Candidate& c : candidates) {
        if (c.png) {
            if (auto bitmap = decodePngOnWhite(c.image.data, kMaxPngSide))
                return std::move(*bitmap);
        } else if (auto bitmap = drawImage(c.image)) {
            return std::move(*bitmap);
        }
    }
    invalid();
}

} // namespace velmora::graphics
