#include "graphics/Orientation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmora::graphics {

namespace {

constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kTypeShort = 3;

// The TIFF structure inside the Exif block, read in its own byte order; every read is checked
// against the block's end by the caller.
struct Tiff {
    std::string_view bytes;
    bool littleEndian;

    std::uint32_t u16(std::uint64_t at) const
    {
        const auto a = std::uint8_t(bytes[std::size_t(at)]), b = std::uint8_t(bytes[std::size_t(at) + 1]);
        return littleEndian ? std::uint32_t(a) | std::uint32_t(b) << 8 : std::uint32_t(a) << 8 | b;
    }
    std::uint32_t u32(std::uint64_t at) const
    {
        return littleEndian ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    }
    bool has(std::uint64_t at, std::uint64_t size) const { return at <= bytes.size() && size <= bytes.size() - at; }
};

} // namespace

Orientation exifOrientation(std::string_view app1)
{
    constexpr std::string_view kSignature("Exif\0\0", 6);
    if (app1.substr(0, kSignature.size()) != kSignature)
        return Orientation();
    const std::string_view body = app1.substr(kSignature.size());
    if (body.size() < 8)
        return Orientation();
    Tiff tiff{body, false};
    if (body.substr(0, 2) == "II")
        tiff.littleEndian = true;
    else if (body.substr(0, 2) != "MM")
        return Orientation();
    if (tiff.u16(2) != 42)
        return Orientation();

    const std::uint64_t ifd = tiff.u32(4);
    if (!tiff.has(ifd, 2))
        return Orientation();
    const std::uint32_t entries = tiff.u16(ifd);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = ifd + 2 + 12 * std::uint64_t(i);
        if (!tiff.has(entry, 12))
            return Orientation();
        if (tiff.u16(entry) != kOrientationTag)
            continue;
        // One SHORT, held in the first two bytes of the value field.
        if (tiff.u16(entry + 2) != kTypeShort || tiff.u32(entry + 4) < 1)
            return Orientation();
        return Orientation(int(tiff.u16(entry + 8)));
    }
    return Orientation();
}

Bitmap orientBitmap(Bitmap stored, Orientation orientation)
{
    if (orientation.isUpright() || stored.empty())
        return stored;
    const int w = stored.width(), h = stored.height();
    if (!orientation.swapsSides()) {
        Bitmap upright(w, h, 24);
        for (int v = 0; v < h; ++v) {
            const std::uint8_t* from = stored.scanLine(orientation.mirrorsY() ? h - 1 - v : v);
            std::uint8_t* to = upright.scanLine(v);
            if (!orientation.mirrorsX()) {
                std::memcpy(to, from, 3 * std::size_t(w));
                continue;
            }
            for (int u = 0; u < w; ++u)
                std::memcpy(to + 3 * std::size_t(u), from + 3 * std::size_t(w - 1 - u), 3);
        }
        return upright;
    }
    // Upright rows are stored columns: a band of them is filled together, so that each stored
    // row is read a cache line at a time instead of a pixel per row.
    constexpr int kBand = 16;
    Bitmap upright(h, w, 24);
    for (int v0 = 0; v0 < w; v0 += kBand) {
        const int band = std::min(kBand, w - v0);
        for (int u = 0; u < h; ++u) {
            const std::uint8_t* from = stored.scanLine(orientation.mirrorsY() ? h - 1 - u : u);
            for (int t = 0; t < band; ++t) {
                const int v = v0 + t;
                const int x = orientation.mirrorsX() ? w - 1 - v : v;
                std::memcpy(upright.scanLine(v) + 3 * std::size_t(u), from + 3 * std::size_t(x), 3);
            }
        }
    }
    return upright;
}

} // namespace velmora::graphics
