#include "graphics/JpegDecoder.h"
#include "graphics/JpegToBmp.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "common/Error.h"
#include "platform/platform.h"

namespace velmora::graphics {

namespace {

// The decoder's working memory is bounded like a bitmap's pixels, so that a forged progressive
// picture fails with a JPEG error instead of exhausting memory.
constexpr long kMaxDecoderMemory = 1L << 30;
constexpr int kQuantisedColours = 236;
constexpr std::uint64_t kMaxBmpFileSize = 0xFFFFFFFFu; // the BMP size fields are 32 bits
constexpr int kRowsPerWrite = 64;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void onFatalError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr, int) {}
void onOutput(j_common_ptr) {}

// One decompression, destroyed with its owner. Every call into the library goes through a
// member that sets the jump point in its own frame and holds no object with a destructor, so
// a fatal error only unwinds plain C frames; it then returns false and code() tells why.
class Session {
public:
    Session()
    {
        std::memset(&m_cinfo, 0, sizeof m_cinfo);
        m_cinfo.err = jpeg_std_error(&m_error.pub);
        m_error.pub.error_exit = onFatalError;
        m_error.pub.emit_message = onMessage; // warnings (data cut short, corrupt data) are ignored
        m_error.pub.output_message = onOutput;
    }
    ~Session() { jpeg_destroy_decompress(&m_cinfo); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    jpeg_decompress_struct& cinfo() { return m_cinfo; }
    int code() const { return m_error.pub.msg_code; }

    bool readHeader(std::string_view bytes)
    {
        if (setjmp(m_error.jump))
            return false;
        jpeg_create_decompress(&m_cinfo);
        m_cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
        jpeg_mem_src(&m_cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&m_cinfo, TRUE);
        return true;
    }

    bool start()
    {
        if (setjmp(m_error.jump))
            return false;
        jpeg_start_decompress(&m_cinfo);
        return true;
    }

    // Reads `count` rows into `rows`. On false, cinfo().output_scanline counts the rows that
    // were completed before the error.
    bool readRows(JSAMPROW* rows, JDIMENSION count)
    {
        if (setjmp(m_error.jump))
            return false;
        JDIMENSION done = 0;
        while (done < count) {
            const JDIMENSION n = jpeg_read_scanlines(&m_cinfo, rows + done, count - done);
            if (n == 0)
                return false; // a memory source never suspends; stop rather than spin
            done += n;
        }
        return true;
    }

private:
    jpeg_decompress_struct m_cinfo;
    ErrorManager m_error;
};

[[noreturn]] void raiseJpegError(int code)
{
    throw Error("JPEG error #" + std::to_string(code));
}

[[noreturn]] void raiseTooLarge(unsigned width, unsigned height)
{
    throw Error("Picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
}

// The decoding settings: 1:1, the library's defaults, whole picture at once; greyscale pictures
// and palette displays get the quantised palette. `direct` is the colour layout the caller can
// take straight into its rows when no palette is used.
void configure(jpeg_decompress_struct& cinfo, int displayBitsPerPixel, J_COLOR_SPACE direct)
{
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    cinfo.buffered_image = FALSE;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (grey || displayBitsPerPixel <= 8) {
        cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = kQuantisedColours;
    } else {
        cinfo.out_color_space = direct;
    }
}

// 0x00RRGGBB of a quantised colour.
std::uint32_t colourOf(const jpeg_decompress_struct& cinfo, int index)
{
    if (cinfo.out_color_components == 1) {
        const std::uint32_t v = cinfo.colormap[0][index];
        return v << 16 | v << 8 | v;
    }
    return std::uint32_t(cinfo.colormap[0][index]) << 16 | std::uint32_t(cinfo.colormap[1][index]) << 8 |
           cinfo.colormap[2][index];
}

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

} // namespace

Bitmap decodeJpeg(std::string_view bytes, int displayBitsPerPixel)
{
    if (bytes.empty())
        return Bitmap();
    Session session;
    jpeg_decompress_struct& cinfo = session.cinfo();
    if (!session.readHeader(bytes))
        raiseJpegError(session.code());
    configure(cinfo, displayBitsPerPixel, JCS_EXT_BGR);

    Bitmap bitmap(int(cinfo.image_width), int(cinfo.image_height), 24);
    if (!session.start())
        return Bitmap();
    const bool quantised = cinfo.quantize_colors;
    const int width = bitmap.width(), height = bitmap.height();
    std::vector<JSAMPLE> indexes(quantised ? std::size_t(width) : 0);

    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        JSAMPROW row = quantised ? indexes.data() : bitmap.scanLine(y);
        ok = session.readRows(&row, 1);
        if (ok && quantised) {
            std::uint8_t* out = bitmap.scanLine(y);
            for (int x = 0; x < width; ++x, out += 3) {
                const std::uint32_t c = colourOf(cinfo, indexes[std::size_t(x)]);
                out[0] = std::uint8_t(c);
                out[1] = std::uint8_t(c >> 8);
                out[2] = std::uint8_t(c >> 16);
            }
        }
    }
    if (!ok) {
        const int decoded = int(cinfo.output_scanline);
        if (decoded == 0)
            return Bitmap();
        // The row being decoded when the error came may hold part of a picture row.
        for (int y = decoded; y < height; ++y)
            std::memset(bitmap.scanLine(y), 0xFF, bitmap.stride());
    }
    return bitmap;
}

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
    put32(header, std::uint32_t(colours));
    put32(header, 0);
    for (int i = 0; i < colours; ++i)
        put32(header, colourOf(cinfo, i));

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
                std::uint8_t* target = rows[std::size_t(k)];
                if (depth == 8) {
                    std::memcpy(target, scratch.data(), width);
                    continue;
                }
                for (unsigned x = 0; x < width; ++x) {
                    std::uint32_t c;
                    if (quantised)
                        c = colourOf(cinfo, scratch[x]);
                    else
                        c = std::uint32_t(scratch[3 * x]) << 16 | std::uint32_t(scratch[3 * x + 1]) << 8 |
                            scratch[3 * x + 2];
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
