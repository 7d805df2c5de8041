#include "graphics/Png.h"

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace velmora::graphics {

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

std::uint32_t be32(std::string_view s, std::size_t at)
{
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

// Where a fatal libpng error jumps to; the error callback finds it through the error pointer.
struct ErrorTarget {
    std::jmp_buf jump;
};

[[noreturn]] void onError(png_structp png, png_const_charp)
{
    std::longjmp(static_cast<ErrorTarget*>(png_get_error_ptr(png))->jump, 1);
}

void onWarning(png_structp, png_const_charp)
{
}

struct Source {
    std::string_view bytes;
    std::size_t at = 0;
};

void readSource(png_structp png, png_bytep out, std::size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->at)
        png_error(png, "data cut short");
    std::memcpy(out, source->bytes.data() + source->at, length);
    source->at += length;
}

// Writers that get the zlib stream's Adler-32 wrong still make a picture that inflates, and it is
// shown. Not every libpng can be told to skip that check (1.6.48 cannot), so the stream is
// inflated here once and a wrong checksum is replaced by the right one in a copy of the file.
// nullopt when the checksum is right, or when the stream does not inflate (libpng then refuses
// the picture on its own).
std::optional<std::string> withAdlerMended(std::string_view bytes)
{
    // The image's zlib stream is the data of its IDAT chunks, one after the other.
    std::vector<std::pair<std::size_t, std::size_t>> spans; // where each chunk's data lies
    std::string stream;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = be32(bytes, at);
        if (length > bytes.size() - at - 12)
            break;
        const std::string_view type = bytes.substr(at + 4, 4);
        if (type == "IDAT") {
            spans.emplace_back(at + 8, length);
            stream.append(bytes.substr(at + 8, length));
        } else if (type == "IEND" || !spans.empty()) {
            break;
        }
        at += 12 + std::size_t(length);
    }
    // A zlib header of deflate without a preset dictionary, then the raw deflate data.
    if (stream.size() < 2 || (std::uint8_t(stream[0]) & 0x0F) != 8 || (std::uint8_t(stream[1]) & 0x20) != 0)
        return std::nullopt;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(stream.data() + 2);
    z.avail_in = uInt(stream.size() - 2);
    uLong adler = adler32(0, nullptr, 0);
    std::vector<Bytef> out(1 << 16);
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        result = inflate(&z, Z_NO_FLUSH);
        adler = adler32(adler, out.data(), uInt(out.size() - z.avail_out));
    }
    const std::size_t end = 2 + std::size_t(z.total_in);
    inflateEnd(&z);
    if (result != Z_STREAM_END || end + 4 > stream.size() || be32(stream, end) == std::uint32_t(adler))
        return std::nullopt;
    std::string mended(bytes);
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t at = end + i;
        for (const auto& [offset, length] : spans) {
            if (at < length) {
                mended[offset + at] = char(std::uint8_t(adler >> (24 - 8 * i)));
                break;
            }
            at -= length;
        }
    }
    return mended;
}

// One decompression, destroyed with its owner. As with libjpeg, every call into the library
// goes through a member that sets the jump point in its own frame and holds no object with a
// destructor, so a fatal error only unwinds plain C frames and then returns false.
class Session {
public:
    explicit Session(std::string_view bytes) : m_source{bytes}
    {
        // The library's own handlers stay in place while it creates its structures: its creation
        // catches its own errors and returns null.
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (m_png)
            m_info = png_create_info_struct(m_png);
        if (!m_info)
            return;
        png_set_error_fn(m_png, &m_error, onError, onWarning);
        png_set_read_fn(m_png, &m_source, readSource);
    }
    ~Session() { png_destroy_read_struct(&m_png, &m_info, nullptr); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads the header and asks for 8-bit RGBA rows whatever the image stores: palettes, grey
    // levels and the transparency chunk expanded, 16-bit samples cut to their high byte, opaque
    // alpha added where there is none, the interlaced passes merged.
    bool readHeader(int maxSide)
    {
        if (!m_info || setjmp(m_error.jump))
            return false;
        // Checksums were never verified here: a picture whose data inflate is shown (see
        // withAdlerMended for the zlib stream's own checksum where the library cannot skip it).
        png_set_crc_action(m_png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
        png_set_option(m_png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
        png_set_user_limits(m_png, png_uint_32(maxSide), png_uint_32(maxSide));
        png_read_info(m_png, m_info);
        png_set_expand(m_png);
        png_set_strip_16(m_png);
        png_set_gray_to_rgb(m_png);
        png_set_add_alpha(m_png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_info);
        return true;
    }

    // True when the rows are what readHeader asked for, at the size the header gave.
    bool isRgba(const PictureSize& size) const
    {
        return png_get_image_width(m_png, m_info) == png_uint_32(size.width) &&
               png_get_image_height(m_png, m_info) == png_uint_32(size.height) &&
               png_get_channels(m_png, m_info) == 4 && png_get_bit_depth(m_png, m_info) == 8 &&
               png_get_rowbytes(m_png, m_info) == 4 * std::size_t(size.width);
    }

    bool readImage(png_bytepp rows)
    {
        if (setjmp(m_error.jump))
            return false;
        png_read_image(m_png, rows);
        return true;
    }

private:
    Source m_source;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    ErrorTarget m_error;
};

// RGBA rows blended onto white at 24 bits.
Bitmap blendOnWhite(const std::vector<std::uint8_t>& rgba, const PictureSize& size)
{
    Bitmap bitmap(size.width, size.height, 24);
    const std::uint8_t* in = rgba.data();
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t* out = bitmap.scanLine(y);
        for (int x = 0; x < size.width; ++x, in += 4, out += 3) {
            const int a = in[3];
            auto blend = [a](int v) { return std::uint8_t((v * a + 255 * (255 - a) + 127) / 255); };
            out[0] = blend(in[2]);
            out[1] = blend(in[1]);
            out[2] = blend(in[0]);
        }
    }
    return bitmap;
}

} // namespace

std::optional<PictureSize> readPngSize(std::string_view bytes)
{
    if (bytes.size() < 8 + 8 + 13 || bytes.substr(0, 8) != std::string_view(kSignature, 8) ||
        bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    const std::uint32_t w = be32(bytes, 16), h = be32(bytes, 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return std::nullopt;
    return PictureSize{int(w), int(h)};
}

std::optional<Bitmap> decodePngOnWhite(std::string_view bytes, int maxSide)
{
    const auto size = readPngSize(bytes);
    if (!size || size->width > maxSide || size->height > maxSide)
        return std::nullopt;
    const std::optional<std::string> mended = withAdlerMended(bytes);
    Session session(mended ? std::string_view(*mended) : bytes);
    if (!session.readHeader(maxSide) || !session.isRgba(*size))
        return std::nullopt;
    std::vector<std::uint8_t> rgba(4 * std::size_t(size->width) * std::size_t(size->height));
    std::vector<png_bytep> rows(std::size_t(size->height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = rgba.data() + 4 * std::size_t(size->width) * y;
    if (!session.readImage(rows.data()))
        return std::nullopt;
    return blendOnWhite(rgba, *size);
}

} // namespace velmora::graphics
