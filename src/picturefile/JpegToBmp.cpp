#include "picturefile/JpegToBmp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Error.h"
#include "platform/FileErrors.h"
#include "graphics/Bitmap.h"
#include "graphics/JpegSession.h"
#include "platform/platform.h"

namespace velmora::graphics {

using namespace jpeg;

namespace {

constexpr std::uint64_t kMaxBmpFileSize = 0xFFFFFFFFu; // the BMP size fields are 32 bits
constexpr int kRowsPerWrite = 64;

void put16(std::vector<std::uint8_t>& s, std::uint32_t v)
{
    s.push_back(std::uint8_t(v));
    s.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& s, std::uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// The depth the wallpaper file is written at for a display depth.
int fileDepthFor(int displayBitsPerPixel)
{
    if (displayBitsPerPixel <= 8)
        return 8;
    if (displayBitsPerPixel <= 16)
        return 16;
    if (displayBitsPerPixel <= 24)
        return 24;
    return 32;
}

// The file header, the info header and the colour table of the wallpaper file.
std::vector<std::uint8_t> bmpHeader(const jpeg_decompress_struct& cinfo, int depth, int colours,
                                    std::uint32_t dataOffset, std::uint64_t imageSize)
{
    std::vector<std::uint8_t> header;
    header.reserve(dataOffset);
    header.push_back('B');
    header.push_back('M');
    put32(header, std::uint32_t(dataOffset + imageSize));
    put32(header, 0); // two reserved words
    put32(header, dataOffset);
    put32(header, 40);
    put32(header, cinfo.image_width);
    put32(header, cinfo.image_height); // positive: bottom row first
    put16(header, 1);
    put16(header, std::uint32_t(depth));
    put32(header, 0); // BI_RGB
    put32(header, std::uint32_t(imageSize));
    put32(header, 0);
    put32(header, 0);
    put32(header, std::uint32_t(colours));
    put32(header, 0);
    for (int i = 0; i < colours; ++i)
        put32(header, colourOf(cinfo, i));
    return header;
}

// One decoded row that the file cannot take as it is (palette indices, or RGB for 16 bits or
// a quantised picture) written at the file's depth.
void convertRow(const jpeg_decompress_struct& cinfo, const JSAMPLE* row, std::uint8_t* target, int depth)
{
    const unsigned width = cinfo.image_width;
    if (depth == 8) {
        std::memcpy(target, row, width);
        return;
    }
    const bool quantised = cinfo.quantize_colors;
    for (unsigned x = 0; x < width; ++x) {
        const std::uint32_t c =
            quantised ? colourOf(cinfo, row[x])
                      : std::uint32_t(row[3 * x]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
        if (depth == 16) {
            const std::uint32_t v = (c >> 19 & 31) << 10 | (c >> 11 & 31) << 5 | (c >> 3 & 31);
            target[2 * x] = std::uint8_t(v);
            target[2 * x + 1] = std::uint8_t(v >> 8);
        } else {
            std::uint8_t* p = target + std::size_t(x) * std::size_t(depth / 8);
            p[0] = std::uint8_t(c);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c >> 16);
            if (depth == 32)
                p[3] = 0xFF;
        }
    }
}

} // namespace

void convertJpegToBmpFile(const std::string& jpegPath, const std::string& bmpPath, int bitsPerPixel)
{
    std::string bytes;
    if (const std::uint32_t code = platform::readWholeFile(jpegPath, bytes))
        throw Error(cannotOpenFile(jpegPath, code));

    Session session;
    jpeg_decompress_struct& cinfo = session.cinfo();
    if (!session.readHeader(bytes))
        raiseJpegError(session.code());
    const int depth = fileDepthFor(bitsPerPixel);
    configure(cinfo, bitsPerPixel, depth == 32 ? JCS_EXT_BGRX : depth == 24 ? JCS_EXT_BGR : JCS_RGB);

    const unsigned width = cinfo.image_width, height = cinfo.image_height;
    const std::size_t stride = Bitmap::strideFor(int(width), depth);
    const std::uint64_t imageSize = std::uint64_t(stride) * height;
    if (imageSize + 14 + 40 + 4 * 256 > kMaxBmpFileSize)
        raiseTooLarge(width, height);
    if (!session.start())
        raiseJpegError(session.code());
    const bool quantised = cinfo.quantize_colors;
    const int colours = quantised && depth == 8 ? cinfo.actual_number_of_colors : 0;
    const std::uint32_t dataOffset = 14 + 40 + 4 * std::uint32_t(colours);

    const std::vector<std::uint8_t> header = bmpHeader(cinfo, depth, colours, dataOffset, imageSize);
    platform::SafeOutputFile out;
    if (const std::uint32_t code = out.create(bmpPath))
        throw Error(cannotCreateFile(bmpPath, code));
    if (out.writeAt(0, header.data(), header.size()) != 0) {
        out.abandon();
        throw Error("Stream write error");
    }

    // Rows arrive top first and are stored bottom first: each block of rows is laid out in
    // reverse in one buffer and written where it belongs in one call.
    const int blockRows = int(std::min<unsigned>(height, kRowsPerWrite));
    std::vector<std::uint8_t> block(stride * std::size_t(blockRows), 0); // padding stays 0
    const bool direct = !quantised && depth >= 24;
    const std::size_t scratchBytes = direct ? 0 : std::size_t(width) * (quantised ? 1 : 3);
    std::vector<JSAMPLE> scratch(scratchBytes);
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(blockRows));

    for (unsigned y0 = 0; y0 < height; y0 += unsigned(blockRows)) {
        const int n = int(std::min<unsigned>(unsigned(blockRows), height - y0));
        for (int k = 0; k < n; ++k)
            rows[std::size_t(k)] = block.data() + std::size_t(n - 1 - k) * stride;
        if (direct) {
            if (!session.readRows(rows.data(), JDIMENSION(n))) {
                out.abandon();
                raiseJpegError(session.code());
            }
        } else {
            for (int k = 0; k < n; ++k) {
                JSAMPROW source = scratch.data();
                if (!session.readRows(&source, 1)) {
                    out.abandon();
                    raiseJpegError(session.code());
                }
                convertRow(cinfo, scratch.data(), rows[std::size_t(k)], depth);
            }
        }
        const std::uint64_t offset = dataOffset + std::uint64_t(height - y0 - unsigned(n)) * stride;
        if (out.writeAt(offset, block.data(), stride * std::size_t(n)) != 0) {
            out.abandon();
            throw Error("Stream write error");
        }
    }
    if (out.commit() != 0) {
        out.abandon();
        throw Error("Stream write error");
    }
}

} // namespace velmora::graphics
