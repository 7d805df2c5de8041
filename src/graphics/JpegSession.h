#pragma once

// The libjpeg plumbing shared by the preview's decoder and the wallpaper conversion. Internal to
// this folder.

#include <csetjmp>
#include <cstdint>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <string>
#include <string_view>

#include <jpeglib.h>

#include "common/Error.h"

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

[[noreturn]] inline void raiseJpegError(int code)
{
    throw Error("JPEG error #" + std::to_string(code));
}

[[noreturn]] inline void raiseTooLarge(unsigned width, unsigned height)
{
    throw Error(pictureTooLarge(width, height));
}

// The decoding settings: 1:1, the library's defaults, whole picture at once; greyscale pictures
// and palette displays get the quantised palette. `direct` is the colour layout the caller can
// take straight into its rows when no palette is used.
inline void configure(jpeg_decompress_struct& cinfo, int displayBitsPerPixel, J_COLOR_SPACE direct)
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
