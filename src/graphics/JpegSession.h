#pragma once

// The libjpeg plumbing shared by the preview's decoder and the wallpaper conversion. Internal to
// this folder.

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <string>
#include <string_view>

#include <jpeglib.h>
#include <jerror.h>

#include "common/Error.h"
#include "graphics/Orientation.h"

namespace velmora::graphics::jpeg {

// The decoder's working memory is bounded like a bitmap's pixels, so that a forged progressive
// picture fails with a JPEG error instead of exhausting memory.
inline constexpr long kMaxDecoderMemory = 1L << 30;
inline constexpr int kQuantisedColours = 236;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] inline void onFatalError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

inline void onMessage(j_common_ptr, int)
{
}
inline void onOutput(j_common_ptr)
{
}

// Where the compressed bytes come from when they are not all held in memory: read() fills up to
// `size` bytes and returns how many, 0 at the end (or after an error, which the caller keeps).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
};

// The library's side of a ByteSource: data that end early end as the memory source ends them,
// with a warning and an end-of-picture marker, so both decode alike.
struct StreamSource {
    jpeg_source_mgr pub;
    ByteSource* bytes;
    JOCTET buffer[1 << 18];

    static void init(j_decompress_ptr) {}
    static void term(j_decompress_ptr) {}
    static boolean fill(j_decompress_ptr cinfo)
    {
        auto* self = reinterpret_cast<StreamSource*>(cinfo->src);
        std::size_t n = self->bytes->read(self->buffer, sizeof self->buffer);
        if (n == 0) {
            cinfo->err->msg_code = JWRN_JPEG_EOF;
            (*cinfo->err->emit_message)(reinterpret_cast<j_common_ptr>(cinfo), -1);
            self->buffer[0] = 0xFF;
            self->buffer[1] = JPEG_EOI;
            n = 2;
        }
        self->pub.next_input_byte = self->buffer;
        self->pub.bytes_in_buffer = n;
        return TRUE;
    }
    static void skip(j_decompress_ptr cinfo, long count)
    {
        auto* self = reinterpret_cast<StreamSource*>(cinfo->src);
        while (count > long(self->pub.bytes_in_buffer)) {
            count -= long(self->pub.bytes_in_buffer);
            fill(cinfo);
        }
        if (count > 0) {
            self->pub.next_input_byte += count;
            self->pub.bytes_in_buffer -= std::size_t(count);
        }
    }
};

// What the reader keeps of the markers before the picture: the first Exif APP1 block, which says
// which way up the picture is shown, and nothing else. A file may hold thousands of APP1 blocks
// of 64 KB each (editors that append their notes at every save, or a forged file): they are
// skipped as they are read, so the header costs one block's memory at most, and that block is
// the library's own allocation, inside the decoder's memory limit. Adobe's APP14 marker is read
// by the library itself and never kept.
struct KeptMarkers {
    const JOCTET* exif = nullptr;
    std::size_t exifLength = 0;
};

// Reads `size` bytes of the compressed data into `to`. Both sources below always deliver (at the
// end, an end-of-picture marker); one that suspended could not be read this way.
inline void readBytes(j_decompress_ptr cinfo, JOCTET* to, std::size_t size)
{
    jpeg_source_mgr* src = cinfo->src;
    while (size > 0) {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo))
            ERREXIT(cinfo, JERR_CANT_SUSPEND);
        const std::size_t n = std::min(size, src->bytes_in_buffer);
        std::memcpy(to, src->next_input_byte, n);
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        to += n;
        size -= n;
    }
}

// The library's handler of an APP1 marker, called with the input just after the marker code.
inline boolean readApp1(j_decompress_ptr cinfo)
{
    auto* kept = static_cast<KeptMarkers*>(cinfo->client_data);
    JOCTET field[2];
    readBytes(cinfo, field, sizeof field);
    // A length below its own two bytes holds nothing, as the library reads it.
    long length = long(field[0] << 8 | field[1]) - 2;
    constexpr std::size_t kSignature = 6;
    if (!kept->exif && length >= long(kSignature)) {
        JOCTET head[kSignature];
        readBytes(cinfo, head, kSignature);
        length -= long(kSignature);
        if (std::memcmp(head, "Exif\0\0", kSignature) == 0) {
            const std::size_t size = kSignature + std::size_t(length);
            auto* data = static_cast<JOCTET*>(
                (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, size));
            std::memcpy(data, head, kSignature);
            readBytes(cinfo, data + kSignature, size - kSignature);
            kept->exif = data;
            kept->exifLength = size;
            return TRUE;
        }
    }
    if (length > 0)
        (*cinfo->src->skip_input_data)(cinfo, length);
    return TRUE;
}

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
        keepOnlyTheMarkersUsed();
        jpeg_read_header(&m_cinfo, TRUE);
        return true;
    }

    // The output size for the scale set in cinfo(), before start() (which computes it again).
    bool calculateOutputSize()
    {
        if (setjmp(m_error.jump))
            return false;
        jpeg_calc_output_dimensions(&m_cinfo);
        return true;
    }

    // The same from bytes read as the decoder needs them.
    bool readHeader(ByteSource& bytes)
    {
        if (setjmp(m_error.jump))
            return false;
        jpeg_create_decompress(&m_cinfo);
        m_cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
        auto* source = static_cast<StreamSource*>((*m_cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&m_cinfo),
                                                                              JPOOL_PERMANENT, sizeof(StreamSource)));
        source->pub.init_source = StreamSource::init;
        source->pub.fill_input_buffer = StreamSource::fill;
        source->pub.skip_input_data = StreamSource::skip;
        source->pub.resync_to_restart = jpeg_resync_to_restart;
        source->pub.term_source = StreamSource::term;
        source->pub.bytes_in_buffer = 0;
        source->pub.next_input_byte = nullptr;
        source->bytes = &bytes;
        m_cinfo.src = &source->pub;
        keepOnlyTheMarkersUsed();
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
    void keepOnlyTheMarkersUsed()
    {
        m_cinfo.client_data = &m_kept;
        jpeg_set_marker_processor(&m_cinfo, JPEG_APP0 + 1, readApp1);
    }

    jpeg_decompress_struct m_cinfo;
    ErrorManager m_error;
    KeptMarkers m_kept;
};

[[noreturn]] inline void raiseJpegError(int code)
{
    throw Error("JPEG error #" + std::to_string(code));
}

[[noreturn]] inline void raiseTooLarge(unsigned width, unsigned height)
{
    throw Error(pictureTooLarge(width, height));
}

// The orientation named by the first Exif block the header holds (upright without one).
inline Orientation orientationOf(const jpeg_decompress_struct& cinfo)
{
    const auto* kept = static_cast<const KeptMarkers*>(cinfo.client_data);
    if (!kept || !kept->exif)
        return Orientation();
    return exifOrientation(std::string_view(reinterpret_cast<const char*>(kept->exif), kept->exifLength));
}

// Print and photo software store pictures as four inks. The library hands them over as CMYK
// rows (YCCK is turned into CMYK on the way); the rows are made colours here.
inline bool isCmyk(const jpeg_decompress_struct& cinfo)
{
    return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

// v / 255 rounded, for v up to 255 * 255.
inline std::uint32_t div255(std::uint32_t v)
{
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// A palette display gets CMYK pictures on the 6 x 6 x 6 colour cube: the library's quantiser
// only takes the colours it decodes itself.
inline constexpr int kCubeColours = 216;
inline std::uint32_t cubeColour(int index)
{
    const std::uint32_t r = std::uint32_t(index / 36) * 51, g = std::uint32_t(index / 6 % 6) * 51,
                        b = std::uint32_t(index % 6) * 51;
    return r << 16 | g << 8 | b;
}
inline int cubeIndex(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return int(div255(r * 5) * 36 + div255(g * 5) * 6 + div255(b * 5));
}

// One CMYK row as 0x00RRGGBB colours handed to `put(x, r, g, b)`. A picture with Adobe's marker
// (what that company's software and most others write) stores each ink inverted, 255 meaning
// none; without the marker 0 means none.
template <typename Put> inline void forEachCmykColour(const JSAMPLE* row, unsigned width, bool inverted, Put put)
{
    if (inverted) {
        for (unsigned x = 0; x < width; ++x, row += 4)
            put(x, div255(std::uint32_t(row[0]) * row[3]), div255(std::uint32_t(row[1]) * row[3]),
                div255(std::uint32_t(row[2]) * row[3]));
    } else {
        for (unsigned x = 0; x < width; ++x, row += 4) {
            const std::uint32_t k = 255u - row[3];
            put(x, div255((255u - row[0]) * k), div255((255u - row[1]) * k), div255((255u - row[2]) * k));
        }
    }
}

// The decoding settings: 1:1, the library's defaults, whole picture at once; greyscale pictures
// and palette displays get the quantised palette. `direct` is the colour layout the caller can
// take straight into its rows when no palette is used. CMYK pictures are decoded as CMYK rows,
// never through the library's palette.
inline void configure(jpeg_decompress_struct& cinfo, int displayBitsPerPixel, J_COLOR_SPACE direct)
{
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    cinfo.buffered_image = FALSE;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (isCmyk(cinfo)) {
        cinfo.out_color_space = JCS_CMYK;
        cinfo.quantize_colors = FALSE;
    } else if (grey || displayBitsPerPixel <= 8) {
        cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = kQuantisedColours;
    } else {
        cinfo.out_color_space = direct;
    }
}

// 0x00RRGGBB of a quantised colour.
inline std::uint32_t colourOf(const jpeg_decompress_struct& cinfo, int index)
{
    if (cinfo.out_color_components == 1) {
        const std::uint32_t v = cinfo.colormap[0][index];
        return v << 16 | v << 8 | v;
    }
    return std::uint32_t(cinfo.colormap[0][index]) << 16 | std::uint32_t(cinfo.colormap[1][index]) << 8 |
           cinfo.colormap[2][index];
}

} // namespace velmora::graphics::jpeg
