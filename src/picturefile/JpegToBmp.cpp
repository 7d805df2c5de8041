#include "picturefile/JpegToBmp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Error.h"
#include "platform/FileErrors.h"
#include "graphics/Bitmap.h"
#include "graphics/JpegSession.h"
#include "picturefile/JpegFile.h"
#include "platform/platform.h"

namespace velmora::graphics {

using namespace jpeg;

namespace {

constexpr std::uint64_t kMaxBmpFileSize = 0xFFFFFFFFu; // the BMP size fields are 32 bits
constexpr int kRowsPerWrite = 64;
// A picture turned a quarter is gathered in strips of stored rows, each of which becomes a strip
// of columns in the file: a strip of this size keeps a 24-megapixel photo's writes to a few
// tens of thousands while the whole conversion stays within a few dozen MiB.
constexpr std::size_t kStripBytes = std::size_t(12) << 20;
// Upright rows gathered from a strip before they are written, one cache line of stored pixels.
constexpr int kGatherRows = 16;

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
std::vector<std::uint8_t> bmpHeader(unsigned width, unsigned height, int depth,
                                    const std::vector<std::uint32_t>& colours, std::uint32_t dataOffset,
                                    std::uint64_t imageSize)
{
    std::vector<std::uint8_t> header;
    header.reserve(dataOffset);
    header.push_back('B');
    header.push_back('M');
    put32(header, std::uint32_t(dataOffset + imageSize));
    put32(header, 0); // two reserved words
    put32(header, dataOffset);
    put32(header, 40);
    put32(header, width);
    put32(header, height); // positive: bottom row first
    put16(header, 1);
    put16(header, std::uint32_t(depth));
    put32(header, 0); // BI_RGB
    put32(header, std::uint32_t(imageSize));
    put32(header, 0);
    put32(header, 0);
    put32(header, std::uint32_t(colours.size()));
    put32(header, 0);
    for (const std::uint32_t c : colours)
        put32(header, c);
    return header;
}

// One pixel written at the file's depth.
void putPixel(std::uint8_t* target, unsigned x, int depth, std::uint32_t c)
{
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

// One decoded row that the file cannot take as it is (palette indices, or RGB for 16 bits or
// a quantised picture, or CMYK) written at the file's depth.
void convertRow(const jpeg_decompress_struct& cinfo, const JSAMPLE* row, std::uint8_t* target, int depth)
{
    const unsigned width = cinfo.output_width;
    if (cinfo.out_color_space == JCS_CMYK) {
        forEachCmykColour(row, width, cinfo.saw_Adobe_marker,
                          [target, depth](unsigned x, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
                              if (depth == 8)
                                  target[x] = std::uint8_t(cubeIndex(r, g, b));
                              else
                                  putPixel(target, x, depth, r << 16 | g << 8 | b);
                          });
        return;
    }
    if (depth == 8) {
        std::memcpy(target, row, width);
        return;
    }
    const bool quantised = cinfo.quantize_colors;
    for (unsigned x = 0; x < width; ++x) {
        const std::uint32_t c =
            quantised ? colourOf(cinfo, row[x])
                      : std::uint32_t(row[3 * x]) << 16 | std::uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
        putPixel(target, x, depth, c);
    }
}

template <int Bytes> void mirrorRow(std::uint8_t* row, unsigned width)
{
    std::uint8_t* a = row;
    std::uint8_t* b = row + std::size_t(width - 1) * Bytes;
    std::uint8_t t[Bytes];
    for (; a < b; a += Bytes, b -= Bytes) {
        std::memcpy(t, a, Bytes);
        std::memcpy(a, b, Bytes);
        std::memcpy(b, t, Bytes);
    }
}

void mirrorRow(std::uint8_t* row, unsigned width, int bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 1:
        return mirrorRow<1>(row, width);
    case 2:
        return mirrorRow<2>(row, width);
    case 3:
        return mirrorRow<3>(row, width);
    default:
        return mirrorRow<4>(row, width);
    }
}

// Copies column `column` .. column + count - 1 of `rows` stored rows into `count` upright rows:
// upright row t gets the stored rows' pixels of column + t, in stored order or reversed.
template <int Bytes>
void gatherColumns(const std::uint8_t* strip, std::size_t stripStride, int rows, unsigned column, int count,
                   bool reversed, std::uint8_t* const* targets)
{
    for (int k = 0; k < rows; ++k) {
        const std::uint8_t* from = strip + std::size_t(k) * stripStride + std::size_t(column) * Bytes;
        const std::size_t at = std::size_t(reversed ? rows - 1 - k : k) * Bytes;
        for (int t = 0; t < count; ++t)
            std::memcpy(targets[t] + at, from + std::size_t(t) * Bytes, Bytes);
    }
}

void gatherColumns(int bytesPerPixel, const std::uint8_t* strip, std::size_t stripStride, int rows, unsigned column,
                   int count, bool reversed, std::uint8_t* const* targets)
{
    switch (bytesPerPixel) {
    case 1:
        return gatherColumns<1>(strip, stripStride, rows, column, count, reversed, targets);
    case 2:
        return gatherColumns<2>(strip, stripStride, rows, column, count, reversed, targets);
    case 3:
        return gatherColumns<3>(strip, stripStride, rows, column, count, reversed, targets);
    default:
        return gatherColumns<4>(strip, stripStride, rows, column, count, reversed, targets);
    }
}

// Puts blocks of decoded stored rows where the upright picture has them in the file. Rows are
// stored bottom first: a picture kept or mirrored left to right has its stored rows laid out in
// reverse and written in one call per block; one turned half round or mirrored top to bottom
// in order; one turned a quarter has each stored row become a column, written a strip of rows
// at a time as a piece of every upright row.
class UprightWriter {
public:
    UprightWriter(platform::SafeOutputFile& out, Orientation orientation, unsigned width, unsigned height, int depth,
                  std::uint32_t dataOffset)
        : m_out(out), m_orientation(orientation), m_width(width), m_height(height), m_bytes(depth / 8),
          m_dataOffset(dataOffset)
    {
        const unsigned fileWidth = orientation.swapsSides() ? height : width;
        m_fileStride = Bitmap::strideFor(int(fileWidth), depth);
        if (orientation.swapsSides()) {
            m_stride = std::size_t(width) * std::size_t(m_bytes);
            m_blockRows = int(std::clamp<std::size_t>(kStripBytes / std::max<std::size_t>(m_stride, 1), 1, height));
            m_pieces.resize(std::size_t(kGatherRows) * (std::size_t(m_blockRows) * m_bytes + 4));
        } else {
            m_stride = m_fileStride;
            m_blockRows = int(std::min<unsigned>(height, kRowsPerWrite));
        }
        m_block.assign(m_stride * std::size_t(m_blockRows), 0); // padding stays 0
    }

    int blockRows() const { return m_blockRows; }

    // Where stored row k of a block of n rows is to be decoded.
    std::uint8_t* row(int n, int k)
    {
        const bool reversed = !m_orientation.swapsSides() && !m_orientation.mirrorsY();
        return m_block.data() + std::size_t(reversed ? n - 1 - k : k) * m_stride;
    }

    // Writes the block of n decoded stored rows starting at stored row y0; false on a failed write.
    bool write(unsigned y0, int n)
    {
        if (!m_orientation.swapsSides()) {
            if (m_orientation.mirrorsX())
                for (int k = 0; k < n; ++k)
                    mirrorRow(m_block.data() + std::size_t(k) * m_stride, m_width, m_bytes);
            // The file's rows from the bottom: stored row y is file row H - 1 - y, or y when the
            // picture is turned over top to bottom.
            const unsigned fileRow = m_orientation.mirrorsY() ? y0 : m_height - y0 - unsigned(n);
            return m_out.writeAt(m_dataOffset + std::uint64_t(fileRow) * m_fileStride, m_block.data(),
                                 m_stride * std::size_t(n)) == 0;
        }
        return writeColumns(y0, n);
    }

private:
    // Stored rows y0 .. y0 + n - 1 are upright columns y0 .. (or H - y0 - n .. when mirrored
    // top to bottom, in reverse); stored column c is upright row c (or W - 1 - c), which is file
    // row W - 1 - c (or c).
    bool writeColumns(unsigned y0, int n)
    {
        const bool reversed = m_orientation.mirrorsY();
        const unsigned firstColumn = reversed ? m_height - y0 - unsigned(n) : y0;
        const std::size_t pieceBytes = std::size_t(n) * m_bytes;
        // The piece that ends an upright row carries the row's padding, so the file is whole.
        const bool endsRow = firstColumn + unsigned(n) == m_height;
        const std::size_t padding = endsRow ? m_fileStride - std::size_t(m_height) * m_bytes : 0;
        const std::size_t pieceStride = std::size_t(m_blockRows) * m_bytes + 4;
        std::uint8_t* pieces[kGatherRows];
        for (int t = 0; t < kGatherRows; ++t) {
            pieces[t] = m_pieces.data() + std::size_t(t) * pieceStride;
            std::memset(pieces[t] + pieceBytes, 0, padding);
        }
        const std::uint64_t offsetInRow = std::uint64_t(firstColumn) * m_bytes;
        for (unsigned c0 = 0; c0 < m_width; c0 += kGatherRows) {
            const int count = int(std::min<unsigned>(kGatherRows, m_width - c0));
            gatherColumns(m_bytes, m_block.data(), m_stride, n, c0, count, reversed, pieces);
            for (int t = 0; t < count; ++t) {
                const unsigned c = c0 + unsigned(t);
                const unsigned fileRow = m_orientation.mirrorsX() ? c : m_width - 1 - c;
                if (m_out.writeAt(m_dataOffset + std::uint64_t(fileRow) * m_fileStride + offsetInRow, pieces[t],
                                  pieceBytes + padding) != 0)
                    return false;
            }
        }
        return true;
    }

    platform::SafeOutputFile& m_out;
    Orientation m_orientation;
    unsigned m_width, m_height; // stored
    int m_bytes;
    std::uint32_t m_dataOffset;
    std::size_t m_fileStride = 0;
    std::size_t m_stride = 0; // of a decoded row in the block
    int m_blockRows = 0;
    std::vector<std::uint8_t> m_block;
    std::vector<std::uint8_t> m_pieces;
};

} // namespace

void convertJpegToBmpFile(const std::string& jpegPath, const std::string& bmpPath, int bitsPerPixel)
{
    JpegFile bytes(jpegPath);
    // An empty file has no header to read: the library's own error for no data at all.
    if (bytes.empty())
        raiseJpegError(JERR_INPUT_EMPTY);

    Session session;
    jpeg_decompress_struct& cinfo = session.cinfo();
    // The library's error, unless the file could not be read, which is what then ended it.
    const auto failed = [&] {
        bytes.raiseReadError();
        raiseJpegError(session.code());
    };
    if (!session.readHeader(bytes))
        failed();
    const int depth = fileDepthFor(bitsPerPixel);
    const Orientation orientation = orientationOf(cinfo);
    configure(cinfo, bitsPerPixel, depth == 32 ? JCS_EXT_BGRX : depth == 24 ? JCS_EXT_BGR : JCS_RGB);

    const unsigned width = cinfo.image_width, height = cinfo.image_height;
    const unsigned fileWidth = orientation.swapsSides() ? height : width;
    const unsigned fileHeight = orientation.swapsSides() ? width : height;
    const std::size_t fileStride = Bitmap::strideFor(int(fileWidth), depth);
    const std::uint64_t imageSize = std::uint64_t(fileStride) * fileHeight;
    if (imageSize + 14 + 40 + 4 * 256 > kMaxBmpFileSize)
        raiseTooLarge(fileWidth, fileHeight);
    if (!session.start())
        failed();
    const bool quantised = cinfo.quantize_colors;
    const bool cmyk = cinfo.out_color_space == JCS_CMYK;
    std::vector<std::uint32_t> colours;
    if (depth == 8 && quantised)
        for (int i = 0; i < cinfo.actual_number_of_colors; ++i)
            colours.push_back(colourOf(cinfo, i));
    else if (depth == 8 && cmyk)
        for (int i = 0; i < kCubeColours; ++i)
            colours.push_back(cubeColour(i));
    const std::uint32_t dataOffset = 14 + 40 + 4 * std::uint32_t(colours.size());

    const std::vector<std::uint8_t> header = bmpHeader(fileWidth, fileHeight, depth, colours, dataOffset, imageSize);
    platform::SafeOutputFile out;
    if (const std::uint32_t code = out.create(bmpPath))
        throw Error(cannotCreateFile(bmpPath, code));
    if (out.writeAt(0, header.data(), header.size()) != 0) {
        out.abandon();
        throw Error("Stream write error");
    }

    UprightWriter writer(out, orientation, width, height, depth, dataOffset);
    const int blockRows = writer.blockRows();
    const bool direct = !quantised && !cmyk && depth >= 24;
    const std::size_t scratchBytes = direct ? 0 : std::size_t(width) * (cmyk ? 4 : quantised ? 1 : 3);
    std::vector<JSAMPLE> scratch(scratchBytes);
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(blockRows));

    for (unsigned y0 = 0; y0 < height; y0 += unsigned(blockRows)) {
        const int n = int(std::min<unsigned>(unsigned(blockRows), height - y0));
        for (int k = 0; k < n; ++k)
            rows[std::size_t(k)] = writer.row(n, k);
        if (direct) {
            if (!session.readRows(rows.data(), JDIMENSION(n))) {
                out.abandon();
                failed();
            }
        } else {
            for (int k = 0; k < n; ++k) {
                JSAMPROW source = scratch.data();
                if (!session.readRows(&source, 1)) {
                    out.abandon();
                    failed();
                }
                convertRow(cinfo, scratch.data(), rows[std::size_t(k)], depth);
            }
        }
        if (!writer.write(y0, n)) {
            out.abandon();
            throw Error("Stream write error");
        }
    }
    if (!bytes.ok()) {
        out.abandon();
        bytes.raiseReadError();
    }
    if (out.commit() != 0) {
        out.abandon();
        throw Error("Stream write error");
    }
}

} // namespace velmora::graphics
