/*
 * Checks the picture readers and the JPEG-to-bitmap conversion against pictures the tests build
 * themselves. Small builders in unnamed namespaces put together BMP, Exif, icon and metafile
 * bytes, and libjpeg's compressor makes the JPEGs; a few tests read fixture files instead. A test
 * then decodes from memory or from a file in its own sandbox and compares sizes, header fields and
 * pixels. Lossless formats are mostly compared exactly, JPEG colours through the tolerant
 * `similar`. Failures are compared as message texts, which errorOf takes from the thrown Error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <jpeglib.h>
#include <jerror.h>

#include "common/Error.h"
#include "platform/FileErrors.h"
#include "graphics/Bitmap.h"
#include "graphics/BmpReader.h"
#include "platform/BmpRowSource.h"
#include "graphics/IconReader.h"
#include "graphics/JpegDecoder.h"
#include "picturefile/JpegToBmp.h"
#include "graphics/Metafile.h"
#include "graphics/Orientation.h"
#include "picturefile/Picture.h"
#include "platform/platform.h"
#include "support/Sandbox.h"

using namespace velmora;
using namespace velmora::graphics;

namespace {

// Colours are packed as 0xRRGGBB, the form in which Bitmap::pixel is compared. The files store
// blue first, so the builders below turn the bytes round.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

// Bits above the low 16 are dropped, so callers may pass a wider value.
void le16(std::string& s, std::uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

// Signed fields go through the unsigned cast: a height of -2 becomes 0xFFFFFFFE and is written as
// FE FF FF FF, its two's complement form.
void le32(std::string& s, std::uint32_t v)
{
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// Takes ints because a braced list of char would reject values such as 255 as narrowing where char
// is signed.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

// A BMP file: file header, an info header of `infoSize` bytes (12 = the core header), then
// `table` (masks and/or colour table, already encoded) and the pixel data.
std::string buildBmp(int infoSize, int width, int height, int bpp, std::uint32_t compression, const std::string& table,
                     const std::string& pixels, std::uint32_t coloursUsed = 0, const std::string& inHeaderMasks = {})
{
    std::string info;
    le32(info, std::uint32_t(infoSize));
    // The 12-byte core header has 16-bit sizes and ends after the depth. It has no fields for
    // compression or colour count, so those two arguments are ignored here.
    if (infoSize == 12) {
        le16(info, std::uint32_t(width));
        le16(info, std::uint32_t(height));
        le16(info, 1);
        le16(info, std::uint32_t(bpp));
    } else {
        le32(info, std::uint32_t(width));
        le32(info, std::uint32_t(height));
        le16(info, 1);
        le16(info, std::uint32_t(bpp));
        le32(info, compression);
        le32(info, std::uint32_t(pixels.size()));
        le32(info, 0);
        le32(info, 0);
        // Zero stands for a full table at the depths that use one; the palette cases therefore
        // pass 5, the number of entries they write.
        le32(info, coloursUsed);
        le32(info, 0);
        // In v4 and v5 headers the channel masks are header fields, starting at byte 40. With a
        // 40-byte header they follow it instead and are passed in `table`.
        info += inHeaderMasks;
        // Fills the longer headers with zeros up to the size they declare. A 40-byte header is
        // already complete.
        info.resize(std::size_t(infoSize), '\0');
    }
    std::string file = "BM";
    // The pixels start behind the 14-byte file header, the info header and the table: 14 + 40 + 0
    // = 54 for a plain 24-bit picture, whose file size with 24 bytes of pixels is 78.
    const std::uint32_t offset = std::uint32_t(14 + info.size() + table.size());
    le32(file, std::uint32_t(offset + pixels.size()));
    le32(file, 0);
    le32(file, offset);
    return file + info + table + pixels;
}

// An entry is blue, green, red and a zero byte. The core header's tables leave the zero byte out,
// which is what an entrySize of 3 asks for.
std::string palette(std::initializer_list<std::uint32_t> colours, int entrySize = 4)
{
    std::string s;
    for (std::uint32_t c : colours) {
        s += char(c & 0xFF);
        s += char((c >> 8) & 0xFF);
        s += char((c >> 16) & 0xFF);
        if (entrySize == 4)
            s += '\0';
    }
    return s;
}

// The order red, green, blue is fixed by the format; the reader can tell the channels apart only
// by their position.
std::string masks(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    std::string s;
    le32(s, r);
    le32(s, g);
    le32(s, b);
    return s;
}

// Collects the rows from the top, whatever order the file stored them in, so one expected list
// serves bottom-up and top-down files.
std::vector<std::uint32_t> pixelsOf(const Bitmap& b)
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            out.push_back(b.pixel(x, y));
    return out;
}

// The preview's load of a picture that fits the panel, so that it is shown at its own size.
Bitmap previewAtFullSize(const std::string& path)
{
    // The callback is told the picture's full size and answers with the size to show. Handing the
    // same size back asks for no reduction.
    return loadPictureForShowing(path, [](PictureSize full) { return full; }).bitmap;
}

// Only Error is caught; another exception type escapes and fails the test by itself. The text for
// a normal return matches none of the expected messages, so a missing failure shows up in the
// comparison.
std::string errorOf(auto&& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// `file` holds the complete bytes, ready for decodeBmp or for writing to disk.
struct BmpCase {
    const char* name;
    std::string file;
    int width, height;
    std::vector<std::uint32_t> expected; // top row first
};

// Every case is a 3 x 2 picture; the table lists its pixels from the top left.
std::vector<BmpCase> bmpCases()
{
    // Top row red, green, blue; bottom row white, black, red. No two neighbours are alike, so
    // swapped channels, flipped rows or a shift by one pixel show.
    const std::vector<std::uint32_t> rgbOverWkr = {kRed, kGreen, kBlue, kWhite, kBlack, kRed};
    const std::string pal = palette({kRed, kGreen, kBlue, kWhite, kBlack});
    // Palette indexes: top row 0 1 2, bottom row 3 4 0.
    const std::string rows8 = bytes({3, 4, 0, 0, 0, 1, 2, 0});
    // Two pixels share a byte, the left one in the high half: 0x34 0x00 is 3, 4, 0 and an unused
    // half. Two more bytes pad the row to four.
    const std::string rows4 = bytes({0x34, 0x00, 0, 0, 0x01, 0x20, 0, 0});
    // The bottom row comes first. Three pixels take 9 bytes and are padded to 12.
    const std::string rows24 =
        bytes({255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0}) + bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0});
    // Swaps the two 12-byte rows; the case that uses them has height -2, which marks the top row
    // as first.
    const std::string rows24TopDown = rows24.substr(12) + rows24.substr(0, 12);
    // Four bytes per pixel make rows of 12, so no padding is needed.
    const std::string rows32 =
        bytes({255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0}) + bytes({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});
    // Five bits per channel, low byte first: 0x7FFF is white, 0x7C00 red, 0x03E0 green and 0x001F
    // blue. Three pixels take 6 bytes, padded to 8.
    const std::string rows555 =
        bytes({0xFF, 0x7F, 0, 0, 0x00, 0x7C, 0, 0}) + bytes({0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0});
    // Green has six bits here, so red moves to 0xF800 and green to 0x07E0. Reading these rows as
    // 5-5-5 would give other colours.
    const std::string rows565 =
        bytes({0xFF, 0xFF, 0, 0, 0x00, 0xF8, 0, 0}) + bytes({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0});
    // Red in the low byte, blue in the third: the masks say so.
    const std::string rows32Swapped =
        bytes({255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0}) + bytes({255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0});
    // RLE8: bottom row "3 4 0" as a run of 3 then 4 and 0 literally; top row absolute.
    const std::string rle8 = bytes({1, 3, 1, 4, 1, 0, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1});
    // The run {2, 0x34} alternates between the two halves of its byte and gives 3, 4; {1, 0x00}
    // adds the 0. After the end of the line, three literal pixels take the two bytes 0x01 0x20,
    // already an even count.
    const std::string rle4 = bytes({2, 0x34, 1, 0x00, 0, 0, 0, 3, 0x01, 0x20, 0, 1});

    // In the 1-bit case the highest bit is the leftmost pixel: 0xA0 begins 101, white black white
    // at the bottom, and 0x60 begins 011. The core header cannot state a colour count, so its 5
    // entries are filled up to 256 with 251 empty ones of 3 bytes.
    return {
        {"1 bit",
         buildBmp(40, 3, 2, 1, kBiRgb, palette({kBlack, kWhite}), bytes({0xA0, 0, 0, 0, 0x60, 0, 0, 0})),
         3,
         2,
         {kBlack, kWhite, kWhite, kWhite, kBlack, kWhite}},
        {"4 bits", buildBmp(40, 3, 2, 4, kBiRgb, pal, rows4, 5), 3, 2, rgbOverWkr},
        {"8 bits", buildBmp(40, 3, 2, 8, kBiRgb, pal, rows8, 5), 3, 2, rgbOverWkr},
        {"16 bits 5-5-5", buildBmp(40, 3, 2, 16, kBiRgb, "", rows555), 3, 2, rgbOverWkr},
        {"16 bits 5-6-5 bitfields", buildBmp(40, 3, 2, 16, kBiBitfields, masks(0xF800, 0x07E0, 0x1F), rows565), 3, 2,
         rgbOverWkr},
        {"24 bits", buildBmp(40, 3, 2, 24, kBiRgb, "", rows24), 3, 2, rgbOverWkr},
        {"24 bits top-down", buildBmp(40, 3, -2, 24, kBiRgb, "", rows24TopDown), 3, 2, rgbOverWkr},
        {"32 bits", buildBmp(40, 3, 2, 32, kBiRgb, "", rows32), 3, 2, rgbOverWkr},
        {"32 bits bitfields in a v5 header",
         buildBmp(124, 3, 2, 32, kBiBitfields, "", rows32Swapped, 0, masks(0xFF, 0xFF00, 0xFF0000)), 3, 2, rgbOverWkr},
        {"8 bits in a v4 header", buildBmp(108, 3, 2, 8, kBiRgb, pal, rows8, 5), 3, 2, rgbOverWkr},
        {"8 bits core header",
         buildBmp(12, 3, 2, 8, kBiRgb, palette({kRed, kGreen, kBlue, kWhite, kBlack}, 3) + std::string(3 * 251, '\0'),
                  rows8),
         3, 2, rgbOverWkr},
        {"RLE8", buildBmp(40, 3, 2, 8, kBiRle8, pal, rle8, 5), 3, 2, rgbOverWkr},
        {"RLE4", buildBmp(40, 3, 2, 4, kBiRle4, pal, rle4, 5), 3, 2, rgbOverWkr},
        // A delta jumps over pixels: they take colour 0 (red here); the data then end early.
        {"RLE8 delta and early end",
         buildBmp(40, 3, 2, 8, kBiRle8, pal, bytes({0, 2, 1, 1, 1, 3})),
         3,
         2,
         {kRed, kWhite, kRed, kRed, kRed, kRed}},
    };
}

} // namespace

TEST(GraphicsBitmap, StartsWhiteAtEveryDepthAndConvertsTo24Bits)
{
    for (int bpp : {8, 16, 24, 32}) {
        const Bitmap b(5, 3, bpp);
        EXPECT_EQ(b.stride(), Bitmap::strideFor(5, bpp));
        const Bitmap b24 = b.toBitsPerPixel24();
        EXPECT_EQ(b24.bitsPerPixel(), 24);
        for (std::uint32_t p : pixelsOf(b24))
            ASSERT_EQ(p, kWhite) << bpp;
    }
    // Rows are rounded up to whole groups of 4 bytes: 3 pixels of 24 bits are 9 bytes and take 12,
    // and 33 pixels of 1 bit need 5 bytes and take 8.
    EXPECT_EQ(Bitmap::strideFor(3, 24), 12u);
    EXPECT_EQ(Bitmap::strideFor(33, 1), 8u);
    // A width of zero is allowed although the height is 7, and converting such a bitmap must not
    // fail.
    EXPECT_TRUE(Bitmap(0, 7, 32).toBitsPerPixel24().empty());
}

TEST(GraphicsBitmap, RefusesSizesItCannotHold)
{
    // 100000 x 100000 at 24 bits is 30 billion bytes, more than 32-bit arithmetic holds. The next
    // case overflows 32 bits within a single row. Both need an error before any memory is asked
    // for.
    EXPECT_EQ(errorOf([] { Bitmap(100000, 100000, 24); }), "Picture is too large (100000 x 100000)");
    EXPECT_EQ(errorOf([] { Bitmap(2147483647, 2, 32); }), "Picture is too large (2147483647 x 2)");
}

TEST(GraphicsBmpReader, DecodesEveryLayout)
{
    for (const BmpCase& c : bmpCases()) {
        SCOPED_TRACE(c.name);
        const Bitmap b = decodeBmp(c.file);
        ASSERT_EQ(b.width(), c.width);
        ASSERT_EQ(b.height(), c.height);
        // The decoder delivers 24 bits whatever the depth of the file.
        EXPECT_EQ(b.bitsPerPixel(), 24);
        EXPECT_EQ(pixelsOf(b), c.expected);
    }
}

// No bytes at all count as an empty picture rather than an error. BmpRowSource, tested below,
// refuses the same input.
TEST(GraphicsBmpReader, EmptyFileIsAnEmptyBitmap)
{
    const Bitmap b = decodeBmp("");
    EXPECT_EQ(b.width(), 0);
    EXPECT_EQ(b.height(), 0);
}

TEST(GraphicsBmpReader, RejectsWhatItCannotRead)
{
    // A valid 78-byte file; the first cases below damage copies of it in one place each, so the
    // damage is what gets them refused.
    const std::string good = buildBmp(40, 3, 2, 24, kBiRgb, "", std::string(24, '\0'));
    std::string wrongSignature = good;
    wrongSignature[0] = 'P';
    std::string jpegCompression = good;
    // The compression field lies 16 bytes into the info header, at 14 + 16 = 30.
    jpegCompression[30] = 4;
    // For uncompressed rows the declared size can be held against the bytes present, so the huge
    // 24-bit picture is simply not valid. The length of RLE data says nothing about the picture's
    // size, so there the size limit is what answers.
    const struct {
        const char* name;
        std::string file;
        std::string error;
    } cases[] = {
        {"wrong signature", wrongSignature, "Bitmap image is not valid"},
        {"only the signature", "BM", "Bitmap image is not valid"},
        {"pixels cut short", good.substr(0, good.size() - 1), "Bitmap image is not valid"},
        {"header cut short", good.substr(0, 30), "Bitmap image is not valid"},
        {"JPEG compression", jpegCompression, "Bitmap image is not valid"},
        {"2 bits per pixel", buildBmp(40, 3, 2, 2, kBiRgb, "", std::string(16, '\0')), "Bitmap image is not valid"},
        {"OS/2 2.x header", buildBmp(64, 3, 2, 24, kBiRgb, "", std::string(24, '\0')), "Bitmap image is not valid"},
        {"RLE8 at 24 bits", buildBmp(40, 3, 2, 24, kBiRle8, "", std::string(24, '\0')), "Bitmap image is not valid"},
        {"top-down RLE", buildBmp(40, 3, -2, 8, kBiRle8, palette({kRed}), bytes({0, 1})), "Bitmap image is not valid"},
        {"negative width", buildBmp(40, -3, 2, 24, kBiRgb, "", std::string(24, '\0')), "Bitmap image is not valid"},
        {"huge declared size, few pixels", buildBmp(40, 100000, 100000, 24, kBiRgb, "", std::string(64, '\0')),
         "Bitmap image is not valid"},
        {"huge RLE picture", buildBmp(40, 100000, 100000, 8, kBiRle8, palette({kRed}), bytes({0, 1})),
         "Picture is too large (100000 x 100000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { decodeBmp(c.file); }), c.error) << c.name;
}

// Runs the same table as the decoder test, so both readers have to agree on every layout in it.
TEST(GraphicsBmpRowSource, ReadsAnyRowOfAnyLayout)
{
    test::Sandbox sandbox;
    for (const BmpCase& c : bmpCases()) {
        SCOPED_TRACE(c.name);
        // Each round overwrites the same file. The source is declared inside the loop, so the
        // previous one is gone before the next write.
        const std::string path = sandbox.writeFile("rows.bmp", c.file);
        BmpRowSource source(path);
        ASSERT_EQ(source.width(), c.width);
        ASSERT_EQ(source.height(), c.height);
        std::vector<std::uint32_t> row(std::size_t(c.width));
        // Asks for the lower row first, so a source that could only read forward from the top
        // would fail.
        for (int y : {1, 0}) {
            source.readRow(y, row.data());
            EXPECT_EQ(row, std::vector<std::uint32_t>(c.expected.begin() + y * c.width,
                                                      c.expected.begin() + (y + 1) * c.width));
        }
    }
}

TEST(GraphicsBmpRowSource, ReportsMissingAndInvalidFiles)
{
    test::Sandbox sandbox;
    const std::string missing = sandbox.path("missing.bmp");
    EXPECT_EQ(errorOf([&] { BmpRowSource s(missing); }), cannotOpenFile(missing, platform::kErrorFileNotFound));
    const std::string text = sandbox.writeFile("text.bmp", "hello, this is not a picture");
    EXPECT_EQ(errorOf([&] { BmpRowSource s(text); }), "Bitmap image is not valid");
    const std::string empty = sandbox.writeFile("empty.bmp", "");
    // An empty file is an error here, unlike in decodeBmp: a source of rows needs a picture to
    // read from.
    EXPECT_EQ(errorOf([&] { BmpRowSource s(empty); }), "Bitmap image is not valid");
}

// ---- JPEG ------------------------------------------------------------------------------------

namespace {

// Only looked at when makeJpeg is asked for a CMYK picture.
enum class Inks { Adobe, AdobeYcck, Plain };

// Runs the real compressor at quality 95 over the rows `fill(row, y)` writes; `setup` changes
// the parameters after their defaults.
template <class Setup, class Fill>
std::string compressJpeg(int width, int height, int components, J_COLOR_SPACE space, Setup setup, Fill fill)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler has to be in place before the compressor is created, because creation
    // itself may report an error. The standard handler ends the process on a fatal one.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer, the library allocates the buffer and enlarges it as needed.
    // The final pointer and size are known only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults are derived from the component count and colour space set above, and they
    // overwrite earlier settings. Quality and `setup` therefore have to come after this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    setup(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * std::size_t(components));
    // jpeg_write_scanlines advances next_scanline, which ends the loop. One row buffer is enough,
    // as each row is consumed before the next is filled.
    while (cinfo.next_scanline < cinfo.image_height) {
        fill(row.data(), int(cinfo.next_scanline));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Writes out what is still buffered and completes `buffer` and `size`, so nothing may read
    // them earlier.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string result(reinterpret_cast<char*>(buffer), size);
    // Destroying the compressor does not release the memory destination's buffer. It came from
    // malloc and belongs to the caller, so it is freed here after the copy.
    std::free(buffer);
    return result;
}

// A JPEG made by the real compressor: red on the left half, blue on the right, or a grey ramp;
// or the same halves as a printer's CMYK picture: stored as four inked channels, inverted with
// Adobe's marker as that company's software writes them, or YCCK, or plain without the marker.
std::string makeJpeg(int width, int height, bool grey = false, bool progressive = false, bool cmyk = false,
                     Inks inks = Inks::Adobe)
{
    const auto setup = [&](jpeg_compress_struct& cinfo) {
        if (cmyk && inks == Inks::AdobeYcck)
            jpeg_set_colorspace(&cinfo, JCS_YCCK);
        // The library switches the marker on by default when it stores four inks, so plain CMYK
        // has to switch it off.
        if (cmyk && inks == Inks::Plain)
            cinfo.write_Adobe_marker = FALSE;
        // Comes last because the list of scans is built from the number of components and the
        // stored colour space.
        if (progressive)
            jpeg_simple_progression(&cinfo);
    };
    const auto fill = [&](JSAMPLE* row, int) {
        for (int x = 0; x < width; ++x) {
            if (cmyk) {
                // Red is magenta and yellow ink, blue cyan and magenta; a little black on both.
                const bool left = x < width / 2;
                // The order is cyan, magenta, yellow, black. Red is 0, 255, 255 and blue 255, 255,
                // 0, both with 40 of black, which leaves 255 - 40 = 215 (0xD7) of the full colour.
                const int ink[4] = {left ? 0 : 255, 255, left ? 255 : 0, 40};
                JSAMPLE* pixel = &row[4 * std::size_t(x)];
                for (int i = 0; i < 4; ++i)
                    pixel[i] = JSAMPLE(inks == Inks::Plain ? ink[i] : 255 - ink[i]);
            } else if (grey) {
                // The ramp runs from 0 to 255 across the row; at a width of 256 the value equals
                // x. The lower limit of 1 avoids dividing by zero for a picture one pixel wide.
                row[std::size_t(x)] = JSAMPLE(x * 255 / std::max(1, width - 1));
            } else {
                const bool left = x < width / 2;
                row[3 * std::size_t(x)] = left ? 255 : 0;
                row[3 * std::size_t(x) + 1] = 0;
                row[3 * std::size_t(x) + 2] = left ? 0 : 255;
            }
        }
    };
    return compressJpeg(width, height,
                        grey   ? 1
                        : cmyk ? 4
                               : 3,
                        grey   ? JCS_GRAYSCALE
                        : cmyk ? JCS_CMYK
                               : JCS_RGB,
                        setup, fill);
}

// A progressive JPEG whose second scan names a component that does not exist: the header
// reads, the decoding fails.
std::string brokenProgressiveJpeg()
{
    std::string jpeg = makeJpeg(40, 30, false, true);
    // FF DA starts a scan. A progressive file has several, and the search for the second begins
    // behind the first marker.
    const std::size_t first = jpeg.find("\xFF\xDA");
    const std::size_t second = jpeg.find("\xFF\xDA", first + 2);
    // The marker takes two bytes, the length two and the component count one, so the first
    // component's number is at offset 5. The frame declares no component 0x77. The first scan
    // stays intact, so reading the header succeeds.
    jpeg[second + 5] = char(0x77);
    return jpeg;
}

// JPEG loses precision and the 8-bit files use a limited palette, so each channel may differ by up
// to 40: 0xFF and 0xD7 still count as similar, 0xFF and 0xD6 do not.
bool similar(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 40)
            return false;
    return true;
}

// Grouped by type, not in file order; headerOf fills the fields in the order declared here, so the
// two must be changed together.
struct BmpHeader {
    std::uint32_t fileSize, offBits, infoSize, sizeImage, coloursUsed, coloursImportant;
    std::int32_t width, height, xRes, yRes;
    std::uint32_t planes, bpp, compression, reserved;
};

// Reads fixed offsets without checking the length, so the file must hold at least the 54 bytes of
// both headers. Bytes are made unsigned before widening; a negative char would otherwise set all
// the higher bits.
BmpHeader headerOf(const std::string& file)
{
    auto u16at = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(file[at])) | std::uint32_t(std::uint8_t(file[at + 1])) << 8;
    };
    auto u32at = [&](std::size_t at) { return u16at(at) | u16at(at + 2) << 16; };
    // The offsets count from the start of the file, so the info header begins at 14, width is at
    // 18 and height at 22. Width and height are signed because a negative height means top-down
    // rows.
    return {u32at(2),
            u32at(10),
            u32at(14),
            u32at(34),
            u32at(46),
            u32at(50),
            std::int32_t(u32at(18)),
            std::int32_t(u32at(22)),
            std::int32_t(u32at(38)),
            std::int32_t(u32at(42)),
            u16at(26),
            u16at(28),
            u32at(30),
            u32at(6)};
}

} // namespace

TEST(GraphicsJpegToBmp, WritesTheDisplayDepthWithExactHeaderFields)
{
    test::Sandbox sandbox;
    // 70 x 67: rows need padding at every depth and span more than one block of rows.
    const std::string jpeg = sandbox.writeFile("sea.jpg", makeJpeg(70, 67));
    // The file's depth is not always the display's: 15 bits are written as 16, and 4 bits as 8
    // with a palette.
    const struct {
        int display, bpp;
        bool palette;
    } cases[] = {{32, 32, false}, {24, 24, false}, {16, 16, false}, {15, 16, false}, {8, 8, true}, {4, 8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        // The target is the same in every round, so each conversion but the first also has to
        // replace an existing file.
        const std::string target = sandbox.path("windows/MyWallpaper.bmp");
        convertJpegToBmpFile(jpeg, target, c.display);
        const std::string file = test::Sandbox::readFile(target);
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(file.substr(0, 2), "BM");
        const BmpHeader h = headerOf(file);
        // Row length in whole groups of 32 bits. At 24 bits, 70 pixels are 1680 bits; (1680 + 31)
        // / 32 = 53 groups, or 212 bytes, 2 of them padding.
        const std::uint32_t stride = (70 * std::uint32_t(c.bpp) + 31) / 32 * 4;
        EXPECT_EQ(h.fileSize, file.size());
        EXPECT_EQ(h.reserved, 0u);
        // Each palette entry takes 4 bytes behind the 54 bytes of headers; without a palette the
        // pixels start at 54.
        EXPECT_EQ(h.offBits, 54 + 4 * h.coloursUsed);
        EXPECT_EQ(h.infoSize, 40u);
        EXPECT_EQ(h.width, 70);
        EXPECT_EQ(h.height, 67);
        EXPECT_EQ(h.planes, 1u);
        EXPECT_EQ(h.bpp, std::uint32_t(c.bpp));
        EXPECT_EQ(h.compression, 0u);
        EXPECT_EQ(h.sizeImage, stride * 67);
        EXPECT_EQ(h.xRes, 0);
        EXPECT_EQ(h.yRes, 0);
        EXPECT_EQ(h.coloursImportant, 0u);
        if (c.palette) {
            // The palette's exact size depends on the picture, so only a range is checked.
            EXPECT_GT(h.coloursUsed, 1u);
            EXPECT_LE(h.coloursUsed, 236u);
        } else {
            EXPECT_EQ(h.coloursUsed, 0u);
        }
        // The file has to end with the last row: neither cut short nor followed by spare bytes.
        EXPECT_EQ(file.size(), h.offBits + h.sizeImage);
        // Read back: red on the left, blue on the right, at the top and at the bottom.
        const Bitmap b = decodeBmp(file);
        // Checks the first and last row, so a block of rows lost or written twice at either end
        // has a chance to show. Columns 2 and 67 stay clear of the border between the colours at
        // 35.
        for (int y : {0, 66}) {
            EXPECT_PRED2(similar, b.pixel(2, y), kRed) << y;
            EXPECT_PRED2(similar, b.pixel(67, y), kBlue) << y;
        }
    }
}

TEST(GraphicsJpegToBmp, GreyscalePicturesGoThroughThePalette)
{
    test::Sandbox sandbox;
    const std::string jpeg = sandbox.writeFile("grey.jpg", makeJpeg(256, 8, true));
    const std::string target = sandbox.path("out.bmp");
    convertJpegToBmpFile(jpeg, target, 32);
    const Bitmap b = decodeBmp(test::Sandbox::readFile(target));
    EXPECT_EQ(headerOf(test::Sandbox::readFile(target)).bpp, 32u);
    // At 256 pixels the ramp gives column x the grey value x. The three channels have to agree
    // exactly; only the level itself may be off, by up to 12, through the compression.
    for (int x : {0, 100, 255}) {
        const std::uint32_t p = b.pixel(x, 4);
        EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
        EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
        EXPECT_NEAR(int(p & 0xFF), x, 12);
    }
}

TEST(GraphicsJpegToBmp, DataCutShortStillConverts)
{
    test::Sandbox sandbox;
    const std::string whole = makeJpeg(64, 64);
    const std::size_t scan = whole.find("\xFF\xDA");
    // Keeps everything before the first scan and half of the rest, so the header is whole and the
    // decoder runs out of data in the middle of the picture.
    const std::string jpeg = sandbox.writeFile("cut.jpg", whole.substr(0, scan + (whole.size() - scan) / 2));
    const std::string target = sandbox.path("out.bmp");
    convertJpegToBmpFile(jpeg, target, 32);
    const BmpHeader h = headerOf(test::Sandbox::readFile(target));
    EXPECT_EQ(h.width, 64);
    EXPECT_EQ(h.height, 64);
    // The preview shows the same picture at full size.
    const Bitmap preview = previewAtFullSize(jpeg);
    EXPECT_EQ(preview.width(), 64);
    EXPECT_EQ(preview.height(), 64);
    // Only the top left corner is compared, because it lies in the part decoded before the cut.
    EXPECT_PRED2(similar, preview.pixel(1, 1), kRed);
}

// The old wallpaper has to survive each failure, so the target may not be touched before the
// source has proved decodable.
TEST(GraphicsJpegToBmp, FailuresLeaveTheOldTargetInPlace)
{
    test::Sandbox sandbox;
    const std::string target = sandbox.writeFile("windows/MyWallpaper.bmp", "the previous wallpaper");
    const std::string bitmapAsJpeg =
        sandbox.writeFile("bitmap.jpg", buildBmp(40, 3, 2, 24, kBiRgb, "", std::string(24, '\0')));
    const std::string empty = sandbox.writeFile("empty.jpg", "");
    // This file fails only after its header was read. A conversion that opened its target as soon
    // as it knew the size would destroy the old one here.
    const std::string broken = sandbox.writeFile("broken.jpg", brokenProgressiveJpeg());
    const std::string missing = sandbox.path("missing.jpg");
    // Sound in itself, so the missing folder is the only reason for its case to fail.
    const std::string good = sandbox.writeFile("good.jpg", makeJpeg(8, 8));
    const std::string noFolder = sandbox.path("no/such/folder/MyWallpaper.bmp");

    const struct {
        std::string source, target, error;
    } cases[] = {
        {bitmapAsJpeg, target, "JPEG error #53"},
        {empty, target, "JPEG error #42"},
        {broken, target, "JPEG error #" + std::to_string(JERR_BAD_COMPONENT_ID)},
        {missing, target, cannotOpenFile(missing, platform::kErrorFileNotFound)},
        {good, noFolder, cannotCreateFile(noFolder, platform::kErrorPathNotFound)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { convertJpegToBmpFile(c.source, c.target, 32); }), c.error);
        // Read again after each case, so the message shows which failure damaged the file.
        EXPECT_EQ(test::Sandbox::readFile(target), "the previous wallpaper") << c.error;
    }
}

TEST(GraphicsJpegToBmp, WriteFailureIsAStreamWriteError)
{
    // The separator serves as the test for a Unix-like system, where /dev/full can be opened but
    // refuses the data written to it.
    if (platform::pathSeparator() != '/')
        GTEST_SKIP() << "needs a device that is always full";
    test::Sandbox sandbox;
    // At 32 bits this is 300 x 200 x 4 = 240000 bytes of pixels.
    const std::string good = sandbox.writeFile("good.jpg", makeJpeg(300, 200));
    EXPECT_EQ(errorOf([&] { convertJpegToBmpFile(good, "/dev/full", 32); }), "Stream write error");
}

// ---- Photos as the camera took them ----------------------------------------------------------

namespace {

// An APP1 Exif block naming `orientation` in IFD0, after a first entry of another tag, in
// either byte order.
std::string exifBlock(int orientation, bool bigEndian)
{
    // The layout is relied on by the tests that damage it: 6 bytes of signature, 8 of TIFF header,
    // 2 for the entry count, two entries of 12 bytes and 4 for the next directory, 44 in all. The
    // orientation entry therefore starts at 6 + 10 + 12 = 28.
    std::string tiff;
    auto put16 = [&](std::uint32_t v) {
        tiff += char(bigEndian ? v >> 8 : v & 0xFF);
        tiff += char(bigEndian ? v & 0xFF : v >> 8);
    };
    // Built on put16, so both the halves and the bytes within them have to change places for the
    // big-endian form.
    auto put32 = [&](std::uint32_t v) {
        put16(bigEndian ? v >> 16 : v & 0xFFFF);
        put16(bigEndian ? v & 0xFFFF : v >> 16);
    };
    tiff += bigEndian ? "MM" : "II";
    put16(42);
    // Offsets count from the byte order mark, not from the Exif signature; 8 is directly behind
    // this header.
    put32(8);
    put16(2);
    put16(0x010F); // Make, an ASCII count pointing nowhere it matters
    put16(2);
    put32(4);
    put32(0);
    put16(0x0112);
    put16(3);
    put32(1);
    // A 16-bit value sits in the first two bytes of the 4-byte value field in either byte order,
    // so the filler follows it.
    put16(std::uint32_t(orientation));
    put16(0);
    put32(0);
    // The length is given because the literal contains zero bytes, at which the plain constructor
    // would stop.
    return std::string("Exif\0\0", 6) + tiff;
}

// The JPEG with an APP1 segment holding `block` right after its start marker.
std::string withApp1(const std::string& jpeg, const std::string& block)
{
    // The segment's length counts its own two bytes but not the marker: a 44-byte block is stored
    // as 46. The length has to fit 16 bits, so a block may have at most 65533 bytes.
    const std::size_t length = block.size() + 2;
    // The block goes straight behind the two-byte start marker. Calling this repeatedly therefore
    // puts the block added last in front of the others.
    return jpeg.substr(0, 2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + block + jpeg.substr(2);
}

// A picture whose four quarters are red, green / blue, yellow, in blocks the compressor keeps.
std::string quartersJpeg(int width, int height)
{
    return compressJpeg(
        width, height, 3, JCS_RGB, [](jpeg_compress_struct&) {},
        [&](JSAMPLE* row, int y) {
            const bool top = y < height / 2;
            for (int x = 0; x < width; ++x) {
                // Four different corners tell all eight orientations apart; with two halves, some
                // mirrored pictures would look the same.
                const std::uint32_t c = top ? (x < width / 2 ? kRed : kGreen) : (x < width / 2 ? kBlue : 0xFFFF00);
                row[3 * std::size_t(x)] = JSAMPLE(c >> 16);
                row[3 * std::size_t(x) + 1] = JSAMPLE(c >> 8);
                row[3 * std::size_t(x) + 2] = JSAMPLE(c);
            }
        });
}

} // namespace

TEST(GraphicsExif, ReadsTheOrientationAndIgnoresWhatIsDamaged)
{
    // Orientation 6 differs from the fallback 1, so a damaged block that was still believed would
    // be noticed.
    const std::string good = exifBlock(6, false);
    std::string wrongType = good;
    // Byte 2 of the second entry is the low byte of its type.
    wrongType[6 + 10 + 12 + 2] = 4; // LONG instead of SHORT
    std::string farIfd = good;
    // Replaces the low byte of the directory's offset: 8 becomes 240, far behind the end of the
    // 44-byte block.
    farIfd[6 + 4] = char(0xF0); // IFD0 beyond the block
    std::string manyEntries = good;
    // The count becomes 255 while two entries exist. The next line turns tag 0x0112 into 0x0113,
    // so the reader has to run out of entries instead of finding the orientation early.
    manyEntries[6 + 8] = char(0xFF); // more entries than the block holds, the tag not among them
    manyEntries[6 + 10 + 12] = 0x13;
    std::string badMagic = good;
    badMagic[6 + 2] = 43;
    // Whatever cannot be read, or lies outside 1 to 8, has to come out as 1, the upright picture.
    // Cutting 8 bytes off removes the next-directory field and exactly the value field of the
    // orientation entry.
    const struct {
        const char* name;
        std::string block;
        int expected;
    } cases[] = {
        {"little-endian", good, 6},
        {"big-endian", exifBlock(8, true), 8},
        {"each value kept", exifBlock(3, true), 3},
        {"0 is no orientation", exifBlock(0, false), 1},
        {"9 is no orientation", exifBlock(9, true), 1},
        {"a value in the high byte", exifBlock(0x0600, false), 1},
        {"wrong type", wrongType, 1},
        {"IFD0 beyond the block", farIfd, 1},
        {"entries beyond the block", manyEntries, 1},
        {"no TIFF magic", badMagic, 1},
        {"cut inside the entry", good.substr(0, good.size() - 8), 1},
        {"cut inside the header", good.substr(0, 10), 1},
        {"no signature", good.substr(6), 1},
        {"nothing", "", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exifOrientation(c.block).value(), c.expected) << c.name;
}

// A 400 x 200 picture (quarters red, green / blue, yellow) under every orientation: the
// wallpaper file and the preview are the upright picture, each corner in its place.
TEST(GraphicsExif, PhotosAreWrittenAndPreviewedUpright)
{
    test::Sandbox sandbox;
    const std::string stored = quartersJpeg(400, 200);
    constexpr std::uint32_t kYellow = 0xFFFF00;
    // Orientations 5 to 8 exchange the sides, so 400 x 200 becomes 200 x 400. Number 6 is a
    // quarter turn clockwise: the stored bottom left, blue, comes to the top left and the stored
    // red goes to the top right.
    const struct {
        int orientation;
        int width, height;
        std::uint32_t topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {1, 400, 200, kRed, kGreen, kBlue, kYellow}, {2, 400, 200, kGreen, kRed, kYellow, kBlue},
        {3, 400, 200, kYellow, kBlue, kGreen, kRed}, {4, 400, 200, kBlue, kYellow, kRed, kGreen},
        {5, 200, 400, kRed, kBlue, kGreen, kYellow}, {6, 200, 400, kBlue, kRed, kYellow, kGreen},
        {7, 200, 400, kYellow, kGreen, kBlue, kRed}, {8, 200, 400, kGreen, kYellow, kRed, kBlue},
    };
    for (const auto& c : cases) {
        for (const bool bigEndian : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (bigEndian ? " MM" : " II"));
            const std::string jpeg =
                sandbox.writeFile("photo.jpg", withApp1(stored, exifBlock(c.orientation, bigEndian)));
            // The depths are tried separately because turning the picture has to work with each
            // pixel size and with the palette.
            for (const int depth : {32, 24, 16, 8}) {
                SCOPED_TRACE(depth);
                const std::string target = sandbox.path("MyWallpaper.bmp");
                convertJpegToBmpFile(jpeg, target, depth);
                const std::string file = test::Sandbox::readFile(target);
                const BmpHeader h = headerOf(file);
                EXPECT_EQ(h.width, c.width);
                EXPECT_EQ(h.height, c.height);
                EXPECT_EQ(h.fileSize, file.size());
                EXPECT_EQ(h.offBits + h.sizeImage, file.size());
                const Bitmap b = decodeBmp(file);
                // Three pixels in from the far edges, away from the borders between the quarters.
                const int r = c.width - 3, d = c.height - 3;
                EXPECT_PRED2(similar, b.pixel(2, 2), c.topLeft);
                EXPECT_PRED2(similar, b.pixel(r, 2), c.topRight);
                EXPECT_PRED2(similar, b.pixel(2, d), c.bottomLeft);
                EXPECT_PRED2(similar, b.pixel(r, d), c.bottomRight);
            }
            // The preview does not depend on the display depth, so it is checked once for each
            // file.
            const Bitmap preview = previewAtFullSize(jpeg);
            ASSERT_EQ(preview.width(), c.width);
            ASSERT_EQ(preview.height(), c.height);
            EXPECT_PRED2(similar, preview.pixel(2, 2), c.topLeft);
            EXPECT_PRED2(similar, preview.pixel(c.width - 3, c.height - 3), c.bottomRight);
            EXPECT_PRED2(similar, preview.pixel(c.width - 3, 2), c.topRight);
        }
    }
}

// Orientation 1 and a damaged block change nothing: the same file, byte for byte, as without.
TEST(GraphicsExif, UprightAndDamagedBlocksDecodeAsWithout)
{
    test::Sandbox sandbox;
    const std::string plain = makeJpeg(70, 67);
    const std::string reference = sandbox.path("plain.bmp");
    convertJpegToBmpFile(sandbox.writeFile("plain.jpg", plain), reference, 24);
    const std::string expected = test::Sandbox::readFile(reference);
    const std::string expectedPreview = [&] {
        const Bitmap b = previewAtFullSize(sandbox.path("plain.jpg"));
        // Takes all rows as one block of bytes, padding included, which relies on them lying one
        // after another from row 0 on.
        return std::string(reinterpret_cast<const char*>(b.scanLine(0)), b.stride() * std::size_t(b.height()));
    }();
    const std::string good = exifBlock(6, false);
    // The blocks are orientation 1, an Exif block cut inside its first entry, one whose directory
    // offset is 0xFFFFFFFF, and an XMP block, which uses the same APP1 marker. Explicit lengths
    // keep the zero bytes inside the literals.
    for (const std::string& block :
         {exifBlock(1, true), good.substr(0, 20), std::string("Exif\0\0MM\0*\xFF\xFF\xFF\xFF", 14),
          std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33)}) {
        const std::string jpeg = sandbox.writeFile("tagged.jpg", withApp1(plain, block));
        const std::string target = sandbox.path("tagged.bmp");
        convertJpegToBmpFile(jpeg, target, 24);
        EXPECT_EQ(test::Sandbox::readFile(target), expected);
        const Bitmap b = previewAtFullSize(jpeg);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.scanLine(0)), b.stride() * std::size_t(b.height())),
                  expectedPreview);
    }
}

// The three ways of storing the same inks have to give the same colours. Taking inverted inks for
// plain ones, or the reverse, would miss the tolerance by far.
TEST(GraphicsCmyk, InkedPicturesShowTheirColours)
{
    test::Sandbox sandbox;
    const struct {
        const char* name;
        Inks inks;
    } cases[] = {
        {"Adobe CMYK", Inks::Adobe}, {"Adobe YCCK", Inks::AdobeYcck}, {"CMYK without the marker", Inks::Plain}};
    // 84 % of full red and blue: the black ink takes its share.
    const std::uint32_t red = 0xD70000, blue = 0x0000D7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpeg = sandbox.writeFile("inks.jpg", makeJpeg(70, 40, false, false, true, c.inks));
        const Bitmap preview = previewAtFullSize(jpeg);
        ASSERT_EQ(preview.width(), 70);
        EXPECT_PRED2(similar, preview.pixel(3, 20), red);
        EXPECT_PRED2(similar, preview.pixel(66, 20), blue);
        for (const int depth : {32, 16, 8}) {
            SCOPED_TRACE(depth);
            const std::string target = sandbox.path("MyWallpaper.bmp");
            convertJpegToBmpFile(jpeg, target, depth);
            const std::string file = test::Sandbox::readFile(target);
            EXPECT_EQ(headerOf(file).bpp, std::uint32_t(depth));
            // Four-ink pictures are expected to use a palette of a fixed size at 8 bits, while the
            // red and blue JPEG above is only held to a range.
            EXPECT_EQ(headerOf(file).coloursUsed, depth == 8 ? 216u : 0u);
            const Bitmap b = decodeBmp(file);
            EXPECT_PRED2(similar, b.pixel(3, 20), red);
            EXPECT_PRED2(similar, b.pixel(66, 20), blue);
        }
    }
}

// A photo after a flood of APP1 blocks (an editor that appends its notes at every save, or a
// forged file of a gigabyte): the reader keeps none of them but the first Exif block, so the
// photo still stands upright (a later Exif block does not count, nor does an XMP block before
// it) and Adobe's marker still says how its inks are stored. The memory this saves is measured
// by the JPEG benchmarks; here the blocks are 64 MB of holes in a sparse file.
TEST(GraphicsCmyk, MarkersFloodingTheHeaderAreSkipped)
{
    test::Sandbox sandbox;
    constexpr int kFloodBlocks = 1000;
    // The largest block possible: the 16-bit length counts its own two bytes.
    constexpr std::size_t kBlockData = 0xFFFF - 2;
    const std::uint32_t red = 0xD70000, blue = 0x0000D7;
    for (const Inks inks : {Inks::Adobe, Inks::AdobeYcck}) {
        SCOPED_TRACE(inks == Inks::Adobe ? "CMYK" : "YCCK");
        const std::string stored = makeJpeg(70, 40, false, false, true, inks);
        // withApp1 inserts at the front, so the calls read from the inside out. The file holds the
        // XMP block, then orientation 6, then orientation 3, and 6 is the first Exif block.
        const std::string head =
            withApp1(withApp1(withApp1(stored.substr(0, 2), exifBlock(3, false)), exifBlock(6, true)),
                     std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
        const std::string path = sandbox.path("flood.jpg");
        {
            // The inner scope closes the stream, so everything is on disk before the readers open
            // the file.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << head;
            for (int i = 0; i < kFloodBlocks; ++i) {
                file << "\xFF\xE1\xFF\xFF";
                // Moves on without writing. The next marker, or at the end the JPEG itself,
                // extends the file past the gap.
                file.seekp(std::streamoff(kBlockData), std::ios::cur); // a hole, read as zeros
            }
            // The start marker is already in `head`, so it is left out here. Adobe's marker is in
            // this part and so comes behind all the flood blocks.
            file << stored.substr(2);
            ASSERT_TRUE(file.good());
        }
        const Bitmap preview = previewAtFullSize(path);
        // The stored picture is 70 x 40; exchanged sides prove that orientation 6 was used, as 3
        // would keep them.
        ASSERT_EQ(preview.width(), 40);
        ASSERT_EQ(preview.height(), 70);
        // Turned a quarter clockwise: the red left half on top, the blue right half below.
        EXPECT_PRED2(similar, preview.pixel(20, 3), red);
        EXPECT_PRED2(similar, preview.pixel(20, 66), blue);

        const std::string target = sandbox.path("MyWallpaper.bmp");
        convertJpegToBmpFile(path, target, 32);
        const Bitmap wallpaper = decodeBmp(test::Sandbox::readFile(target));
        ASSERT_EQ(wallpaper.width(), 40);
        ASSERT_EQ(wallpaper.height(), 70);
        EXPECT_PRED2(similar, wallpaper.pixel(20, 3), red);
        EXPECT_PRED2(similar, wallpaper.pixel(20, 66), blue);
    }
}

// ---- Decoding for the size that is shown -----------------------------------------------------

// The smallest n/8 scale that covers what is shown, then a whole-factor average while that still
// covers it; the size reported is always the picture's own, upright.
TEST(GraphicsShown, DecodesAtTheSmallestScaleThatCoversTheShownSize)
{
    const std::string landscape = quartersJpeg(800, 600);
    const std::string turned = withApp1(landscape, exifBlock(6, false));
    // The JPEG is held by reference because the loop tells the two pictures apart by address.
    // `shown` is the size asked for, `full` the upright size reported and `held` the size of the
    // decoded bitmap. For {101, 75} an eighth is 100 wide, one too few, so two eighths give 200 x
    // 150. For {24, 18} an eighth is 100 x 75; averaging by 4 gives 25 x 18, while 5 would give
    // only 20 x 15.
    const struct {
        const char* name;
        const std::string& jpeg;
        PictureSize shown, full, held;
    } cases[] = {
        {"an eighth covers exactly", landscape, {100, 75}, {800, 600}, {100, 75}},
        {"a pixel more takes a quarter", landscape, {101, 75}, {800, 600}, {200, 150}},
        {"three eighths", landscape, {300, 200}, {800, 600}, {300, 225}},
        {"half", landscape, {397, 297}, {800, 600}, {400, 300}},
        {"full size", landscape, {800, 600}, {800, 600}, {800, 600}},
        {"more than the picture", landscape, {1000, 900}, {800, 600}, {800, 600}},
        {"an eighth, then averaged by 4", landscape, {24, 18}, {800, 600}, {25, 18}},
        {"turned: the shown size is upright", turned, {75, 100}, {600, 800}, {75, 100}},
        {"turned and averaged", turned, {18, 24}, {600, 800}, {18, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureSize asked;
        // The callback keeps the size it was given, so the test can check that the upright size is
        // already known when the caller decides how much to show.
        const ShownPicture p = decodeJpegForShowing(c.jpeg, 32, [&](PictureSize full) {
            asked = full;
            return c.shown;
        });
        EXPECT_EQ(asked.width, c.full.width);
        EXPECT_EQ(asked.height, c.full.height);
        // The reported size stays the picture's own even when the bitmap is much smaller, so the
        // caller can still fit by the real proportions.
        EXPECT_EQ(p.size.width, c.full.width);
        EXPECT_EQ(p.size.height, c.full.height);
        ASSERT_EQ(p.bitmap.width(), c.held.width);
        ASSERT_EQ(p.bitmap.height(), c.held.height);
        // Upright red top left and yellow bottom right (turned: blue top left, green bottom right).
        const bool turnedCase = &c.jpeg == &turned;
        EXPECT_PRED2(similar, p.bitmap.pixel(1, 1), turnedCase ? kBlue : kRed);
        EXPECT_PRED2(similar, p.bitmap.pixel(p.bitmap.width() - 2, p.bitmap.height() - 2),
                     turnedCase ? kGreen : 0xFFFF00u);
    }
}

// A picture cut short still shows what was decoded, at the reduced size.
TEST(GraphicsShown, DataCutShortStillShowsWhatWasDecoded)
{
    const std::string whole = makeJpeg(256, 256);
    const std::size_t scan = whole.find("\xFF\xDA");
    // Keeps the header and a third of what follows it.
    const std::string cut = whole.substr(0, scan + (whole.size() - scan) / 3);
    // Two eighths of 256 are exactly 64, so the cut data goes through the reduced decoding without
    // averaging.
    const ShownPicture p = decodeJpegForShowing(cut, 32, [](PictureSize) { return PictureSize{64, 64}; });
    EXPECT_EQ(p.size.width, 256);
    ASSERT_EQ(p.bitmap.width(), 64);
    EXPECT_PRED2(similar, p.bitmap.pixel(1, 1), kRed);
}

// ---- Preview loading -------------------------------------------------------------------------

TEST(GraphicsPreview, LoadsEachKindAt24Bits)
{
    test::Sandbox sandbox;
    // Upper and mixed-case extensions have to be recognised as well; this one and the .JPEG below
    // cover that.
    const std::string bmp = sandbox.writeFile("a.BMP", bmpCases()[0].file);
    const std::string jpg = sandbox.writeFile("b.jpg", makeJpeg(30, 20));
    const std::string jpeg = sandbox.writeFile("c.JPEG", makeJpeg(20, 30));
    // The first entry spells out the tuple type; the others are converted to it.
    for (const auto& [path, w, h] : {std::tuple{bmp, 3, 2}, {jpg, 30, 20}, {jpeg, 20, 30}}) {
        const Bitmap b = previewAtFullSize(path);
        EXPECT_EQ(b.width(), w) << path;
        EXPECT_EQ(b.height(), h) << path;
        EXPECT_EQ(b.bitsPerPixel(), 24) << path;
    }
    EXPECT_PRED2(similar, previewAtFullSize(jpg).pixel(0, 0), kRed);
}

// For these two kinds an empty file is a picture without size in the preview. The conversion
// reports an error for the same empty JPEG, and empty icons and metafiles are errors in the
// preview too.
TEST(GraphicsPreview, EmptyFilesGiveAnEmptyPicture)
{
    test::Sandbox sandbox;
    for (const std::string& path : {sandbox.writeFile("empty.bmp", ""), sandbox.writeFile("empty.jpg", "")}) {
        const Bitmap b = previewAtFullSize(path);
        EXPECT_EQ(b.width(), 0) << path;
        EXPECT_EQ(b.height(), 0) << path;
    }
}

// A JPEG whose header reads but of which no row can be decoded used to come out as an empty
// picture, whose zero height the preview then divided by ("Invalid floating point operation");
// it fails with the library's own error, the one the wallpaper conversion gives.
TEST(GraphicsPreview, UndecodableJpegsFailAsTheConversionDoes)
{
    test::Sandbox sandbox;
    const std::string target = sandbox.path("MyWallpaper.bmp");
    const std::string path = sandbox.writeFile("broken.jpg", brokenProgressiveJpeg());
    const std::string error = "JPEG error #" + std::to_string(JERR_BAD_COMPONENT_ID);
    EXPECT_EQ(errorOf([&] { previewAtFullSize(path); }), error);
    EXPECT_EQ(errorOf([&] { convertJpegToBmpFile(path, target, 32); }), error);
}

TEST(GraphicsPreview, FailureTexts)
{
    test::Sandbox sandbox;
    const std::string missing = sandbox.path("missing.bmp");
    // The dot belongs to a folder name when a separator follows it.
    std::string inFolder = sandbox.writeFile("folder.bmp/picture", "x");
    // The sandbox path is written with '/'. The last one is replaced by the platform's own
    // separator, because that is what ends a folder name there.
    inFolder[inFolder.rfind('/')] = platform::pathSeparator();
    // The extension alone picks the reader, so a bitmap named .jpg gets the JPEG reader's error.
    // The message repeats the extension as written, and a name without one shows a lone dot.
    const struct {
        std::string path, error;
    } cases[] = {
        {sandbox.writeFile("photo.PNG", "x"), "Unknown picture file extension (.PNG)"},
        {sandbox.writeFile("noextension", "x"), "Unknown picture file extension (.)"},
        {inFolder, "Unknown picture file extension (.)"},
        {missing, cannotOpenFile(missing, platform::kErrorFileNotFound)},
        {sandbox.writeFile("text.bmp", "hello"), "Bitmap image is not valid"},
        {sandbox.writeFile("bitmap.jpg", bmpCases()[0].file), "JPEG error #53"},
        {sandbox.writeFile("text.ico", "hello"), "Icon image is not valid"},
        {sandbox.writeFile("empty.ico", ""), "Icon image is not valid"},
        {sandbox.writeFile("text.wmf", "hello"), "Metafile is not valid"},
        {sandbox.writeFile("empty.emf", ""), "Metafile is not valid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { previewAtFullSize(c.path); }), c.error) << c.path;
}

#ifndef _WIN32
// A pipe, a device or a folder named as a picture: every reader refuses it at once with the file
// error instead of waiting for a writer or reading a device without end, and the bitmap the
// conversion writes is never a pipe either.
TEST(GraphicsFiles, SpecialFilesNamedAsPicturesAreRefusedAtOnce)
{
    test::Sandbox sandbox;
    const std::string good = sandbox.writeFile("good.jpg", makeJpeg(8, 8));
    // Opening a pipe for reading waits until someone opens it for writing. Nobody does here, so a
    // reader that simply opened it would hang the test.
    const auto fifo = [&](const std::string& name) {
        const std::string path = sandbox.path(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    };
    const auto link = [&](const std::string& target, const std::string& name) {
        const std::string path = sandbox.path(name);
        EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
        return path;
    };
    // The links carry picture extensions, so a check of the name alone would let the devices and
    // the folder through. The readers have to look at what the link leads to.
    std::vector<std::string> specials = {fifo("pipe.bmp"), fifo("pipe.jpg"), link("/dev/zero", "zero.jpg"),
                                         link("/dev/null", "null.bmp"), link(sandbox.root(), "folder.jpg")};
    // Added afterwards because it points at the first pipe, which has to exist in the list before.
    specials.push_back(link(specials[0], "to-pipe.bmp"));
    for (const std::string& path : specials) {
        // The message names the path as it was given, not the target of the link.
        const std::string refused = cannotOpenFile(path, platform::kErrorAccessDenied);
        std::string bytes;
        EXPECT_EQ(platform::readWholeFile(path, bytes), platform::kErrorAccessDenied) << path;
        EXPECT_EQ(errorOf([&] { previewAtFullSize(path); }), refused);
        EXPECT_EQ(errorOf([&] { convertJpegToBmpFile(path, sandbox.path("windows/MyWallpaper.bmp"), 32); }), refused);
        EXPECT_EQ(errorOf([&] { BmpRowSource s(path); }), refused);
        EXPECT_FALSE(platform::setDesktopWallpaper(path)) << path;
        // The reason is asked for straight after the call that failed, as it describes the last
        // failure.
        EXPECT_EQ(platform::lastDesktopWallpaperFailure(), platform::DesktopFailure::NotABitmap) << path;
    }
    // mkfifo fails if the name is taken, so this also shows that the refused conversions above
    // left no file at that path.
    const std::string target = fifo("windows/MyWallpaper.bmp");
    EXPECT_EQ(errorOf([&] { convertJpegToBmpFile(good, target, 32); }),
              cannotCreateFile(target, platform::kErrorAccessDenied));
}
#endif

// ---- Icons -----------------------------------------------------------------------------------

namespace {

// The header counts both the colour rows and the mask rows, so it states twice the visible height.
// Both parts are passed already padded and with the bottom row first.
std::string iconImage(int w, int h, int bpp, const std::string& colourRows, const std::string& maskRows)
{
    std::string s;
    for (std::uint32_t v : {40u, std::uint32_t(w), std::uint32_t(2 * h)})
        le32(s, v);
    le16(s, 1);
    le16(s, std::uint32_t(bpp));
    for (int i = 0; i < 6; ++i)
        le32(s, 0);
    return s + colourRows + maskRows;
}

// A 6-byte header, one 16-byte entry for each image, then the images in the same order.
std::string buildIco(const std::vector<std::string>& images)
{
    std::string s;
    le16(s, 0);
    le16(s, 1);
    le16(s, std::uint32_t(images.size()));
    // With two images the first starts at 6 + 2 * 16 = 38; the loop moves the offset on by each
    // image's size.
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (const std::string& image : images) {
        // Left at zero, so the reader has to take size and depth from the images themselves. In an
        // entry the data size then lies at byte 8 and the offset at byte 12.
        s += std::string(8, '\0'); // the directory's size and depth fields are not relied on
        le32(s, std::uint32_t(image.size()));
        le32(s, offset);
        offset += std::uint32_t(image.size());
    }
    for (const std::string& image : images)
        s += image;
    return s;
}

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

} // namespace

TEST(GraphicsIcon, TakesTheLargestImageAndShowsTransparencyAsWhite)
{
    // 4 x 3, 24 bits, red; the top-left pixel is transparent (mask set, colour black).
    const std::string red = bytes({0, 0, 255});
    const std::string topRow = bytes({0, 0, 0}) + repeat(red, 3);
    const std::string colour = repeat(red, 4) + repeat(red, 4) + topRow;
    // One bit for each pixel, the leftmost in the highest bit, and 4 bytes for each row. The top
    // row comes last, so 0x80 there marks the top left pixel.
    const std::string mask = std::string(4, '\0') + std::string(4, '\0') + bytes({0x80, 0, 0, 0});
    // Stands first in the file, so a reader that took the first entry would return a width of 2.
    const std::string small = iconImage(2, 2, 32, std::string(16, '\0'), std::string(8, '\0'));
    const Bitmap b = decodeIcon(buildIco({small, iconImage(4, 3, 24, colour, mask)}));
    ASSERT_EQ(b.width(), 4);
    ASSERT_EQ(b.height(), 3);
    EXPECT_EQ(pixelsOf(b),
              (std::vector<std::uint32_t>{kWhite, kRed, kRed, kRed, kRed, kRed, kRed, kRed, kRed, kRed, kRed, kRed}));
}

TEST(GraphicsIcon, AlphaBlendsOntoWhite)
{
    // 3 x 1, 32 bits with alpha and without a mask: opaque red, clear blue, half black.
    const std::string row = bytes({0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 128});
    // The empty mask is accepted because 32-bit pixels bring their own alpha. A 24-bit image
    // without a mask is refused in the test below.
    const Bitmap b = decodeIcon(buildIco({iconImage(3, 1, 32, row, "")}));
    ASSERT_EQ(b.width(), 3);
    EXPECT_EQ(b.pixel(0, 0), kRed);
    EXPECT_EQ(b.pixel(1, 0), kWhite);
    // Black at alpha 128 leaves white a share of 255 - 128 = 127, which is 0x7F in each channel.
    EXPECT_EQ(b.pixel(2, 0), 0x7F7F7Fu);
}

TEST(GraphicsIcon, RejectsMalformedFiles)
{
    const std::string good = buildIco({iconImage(1, 1, 24, bytes({1, 2, 3, 0}), std::string(4, '\0'))});
    std::string cursor = good;
    // The type field holds 1 for icons and 2 for cursors, which otherwise share the format.
    cursor[2] = 2;
    std::string pastTheEnd = good;
    // The low byte of the entry's data size: 127 bytes from offset 22 would end at 149, while the
    // file has 70.
    pastTheEnd[6 + 8] = char(0x7F);
    // Has the PNG signature but no usable chunk behind it. It is the only image, so there is
    // nothing to fall back on.
    const std::string png = buildIco({"\x89PNG\r\n\x1a\n" + std::string(40, '\0')});
    for (const std::string& file : {std::string(), good.substr(0, 10), cursor, pastTheEnd, png,
                                    buildIco({iconImage(1, 1, 24, bytes({1, 2, 3, 0}), "")})})
        EXPECT_EQ(errorOf([&] { decodeIcon(file); }), "Icon image is not valid");
    // The undamaged file has to decode, otherwise the refusals above would prove little. The bytes
    // 1, 2, 3 are blue, green and red, hence 0x030201.
    EXPECT_EQ(decodeIcon(good).pixel(0, 0), 0x030201u);
}

// ---- Metafiles -------------------------------------------------------------------------------

namespace {

// The size is in bytes and includes the 8 bytes of type and size, so one parameter makes a record
// of 12.
std::string emfRecord(std::uint32_t type, std::initializer_list<std::uint32_t> params)
{
    std::string s;
    le32(s, type);
    le32(s, std::uint32_t(8 + 4 * params.size()));
    for (std::uint32_t p : params)
        le32(s, p);
    return s;
}

// A 100 x 50 pixel picture recorded on a device of 4 pixels per millimetre.
std::string buildEmf(const std::string& records)
{
    std::string h;
    le32(h, 1);
    le32(h, 88);
    // The bounds are inclusive, 0 to 99 by 0 to 49. The frame is in hundredths of a millimetre: 25
    // by 12.5 mm, which at 4 pixels per millimetre is again 100 x 50.
    for (std::uint32_t v : {0u, 0u, 99u, 49u, 0u, 0u, 2500u, 1250u, 0x464D4520u, 0x10000u})
        le32(h, v);
    le32(h, 0); // size, not relied on
    le32(h, 0); // records
    le16(h, 4); // handles
    le16(h, 0);
    // After three unused fields come the device's size in pixels and in millimetres: 1000 / 250 =
    // 4 pixels per millimetre.
    for (std::uint32_t v : {0u, 0u, 0u, 1000u, 1000u, 250u, 250u})
        le32(h, v);
    // Closes the picture with the end record, so callers pass only the drawing records.
    return h + records + emfRecord(14, {0, 0, 0});
}

// Here the size is counted in 16-bit words and includes three for the size and function fields:
// four parameters give 7.
std::string wmfRecord(std::uint32_t function, std::initializer_list<std::uint32_t> words)
{
    std::string s;
    le32(s, std::uint32_t(3 + words.size()));
    le16(s, function);
    for (std::uint32_t w : words)
        le16(s, w & 0xFFFF);
    return s;
}

// A placeable metafile whose box is 1440 x 720 units at 1440 units per inch: 96 x 48 pixels.
std::string buildWmf(const std::string& records)
{
    std::string s;
    le32(s, 0x9AC6CDD7);
    // A handle, then left, top, right and bottom, then the units per inch. In the file the right
    // edge is at byte 10 and the units at byte 14, which the tests of malformed files change.
    for (std::uint32_t v : {0u, 0u, 0u, 1440u, 720u, 1440u})
        le16(s, v);
    le32(s, 0);
    le16(s, 0); // checksum
    // The ordinary metafile header starts here, 22 bytes into the file.
    for (std::uint32_t v : {1u, 9u, 0x300u})
        le16(s, v);
    le32(s, 0);
    le16(s, 2); // objects
    le32(s, 0);
    le16(s, 0);
    return s + records + wmfRecord(0, {});
}

} // namespace

TEST(GraphicsMetafile, EnhancedMetafileDrawsShapesOnWhite)
{
    const std::string records = emfRecord(39, {1, 0, 0x00FF0000, 0}) +             // brush 1: solid blue
                                emfRecord(37, {1}) + emfRecord(37, {0x80000008}) + // select it and the null pen
                                emfRecord(43, {10, 10, 50, 40}) +                  // rectangle
                                emfRecord(37, {0x80000007}) + emfRecord(37, {0x80000004}) + // black pen, black brush
                                emfRecord(27, {0, 45}) + emfRecord(54, {99, 45}) +          // line across at y 45
                                emfRecord(42, {60, 5, 90, 35});                             // ellipse
    // Records draw with whatever is selected at that moment: the rectangle gets the blue brush and
    // no outline, the ellipse the black one.
    const Bitmap b = decodeMetafile(buildEmf(records));
    ASSERT_EQ(b.width(), 100);
    ASSERT_EQ(b.height(), 50);
    EXPECT_EQ(b.bitsPerPixel(), 24);
    // The brush colour 0x00FF0000 keeps blue in its third byte, the reverse of the order used for
    // pixels here.
    EXPECT_EQ(b.pixel(30, 25), kBlue);
    EXPECT_EQ(b.pixel(10, 10), kBlue);
    EXPECT_EQ(b.pixel(50, 40), kWhite); // right and bottom edges are outside
    EXPECT_EQ(b.pixel(5, 5), kWhite);
    EXPECT_EQ(b.pixel(50, 45), kBlack);
    EXPECT_EQ(b.pixel(75, 20), kBlack);
    // The ellipse has its centre at (75, 20) and a radius of 15; this point is 13 away in both
    // directions, about 18.4 in all.
    EXPECT_EQ(b.pixel(62, 7), kWhite); // outside the ellipse, inside its box
}

TEST(GraphicsMetafile, PlaceableMetafileMapsItsBoxOntoThePicture)
{
    const std::string records = wmfRecord(0x02FC, {0, 0xFF00, 0x0000, 0}) + // brush: solid green
                                wmfRecord(0x012D, {0}) +
                                wmfRecord(0x041B, {600, 750, 150, 150}); // 10,10 to 50,40 in pixels
    // The rectangle's parameters come in reverse order: bottom, right, top, left. At 15 units per
    // pixel, 600, 750, 150, 150 become 40, 50, 10, 10.
    const Bitmap b = decodeMetafile(buildWmf(records));
    ASSERT_EQ(b.width(), 96);
    ASSERT_EQ(b.height(), 48);
    EXPECT_EQ(b.pixel(30, 25), kGreen);
    // No pen was selected, so the outline is drawn with the default one over the edge of the green
    // area.
    EXPECT_EQ(b.pixel(10, 10), kBlack); // the default pen
    EXPECT_EQ(b.pixel(5, 5), kWhite);
    EXPECT_EQ(b.pixel(60, 25), kWhite);
}

// The two metafile kinds are told apart by content, unlike a bitmap named .jpg, which is refused.
TEST(GraphicsMetafile, EitherExtensionTakesEitherKind)
{
    test::Sandbox sandbox;
    const std::string emfAsWmf = sandbox.writeFile("drawing.wmf", buildEmf(""));
    const std::string wmfAsEmf = sandbox.writeFile("drawing.EMF", buildWmf(""));
    EXPECT_EQ(previewAtFullSize(emfAsWmf).width(), 100);
    EXPECT_EQ(previewAtFullSize(wmfAsEmf).width(), 96);
    const Bitmap icon = previewAtFullSize(
        sandbox.writeFile("a.ico", buildIco({iconImage(1, 1, 24, bytes({1, 2, 3, 0}), std::string(4, '\0'))})));
    EXPECT_EQ(icon.width(), 1);
    EXPECT_EQ(icon.bitsPerPixel(), 24);
}

TEST(GraphicsMetafile, RejectsMalformedFiles)
{
    std::string badRecord = buildEmf(emfRecord(54, {1, 1}));
    // The first record follows the 88-byte header and has its size 4 bytes in. The size grows from
    // 16 to 240, while the whole file has 124 bytes.
    badRecord[88 + 4] = char(0xF0); // a record longer than the file
    std::string noInch = buildWmf("");
    // Without units per inch the box cannot be turned into pixels; it would mean dividing by zero.
    noInch[14] = noInch[15] = 0;
    // Drops the 22-byte placeable header. What is left is a plain metafile, which does not say how
    // large its picture is.
    std::string unplaceable = buildWmf("").substr(22);
    for (const std::string& file :
         {std::string(), std::string("hello"), buildEmf("").substr(0, 60), badRecord, noInch, unplaceable})
        EXPECT_EQ(errorOf([&] { decodeMetafile(file); }), "Metafile is not valid");
    std::string huge = buildWmf("");
    huge[10] = huge[11] = char(0x7F); // 32767 units at 1440 per inch: 2184 pixels square
    huge[14] = 10;
    // The height alone becomes 720 / 10 * 96 = 6912 pixels, and the width passes 300000.
    huge[15] = 0; // now 10 units per inch
    // Only the start of the message is compared, so the test does not depend on how the size is
    // rounded. A result of 0 from rfind means the text begins with it.
    EXPECT_EQ(errorOf([&] { decodeMetafile(huge); }).rfind("Picture is too large (", 0), 0u);
}

TEST(GraphicsFixtures, FilesWrittenByAnImageEditorReadTheSameWay)
{
    // A red-to-blue gradient of 7 x 5 pixels saved as BMP (RLE8, v5 with alpha, 5-6-5, OS/2 core
    // header) and as icons; a white-to-black one in 1 bit.
    const struct {
        const char* file;
        int width, height;
        std::uint32_t top, bottom;
    } cases[] = {
        {"rle8.bmp", 7, 5, kRed, kBlue},  {"v5-32.bmp", 7, 5, kRed, kBlue},   {"rgb565.bmp", 7, 5, kRed, kBlue},
        {"os2.bmp", 7, 5, kRed, kBlue},   {"mono.bmp", 7, 5, kWhite, kBlack}, {"grad.ico", 16, 16, kRed, kBlue},
        {"alpha.ico", 8, 8, kRed, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // VELMORA_TEST_DATA is a string supplied by the build, so the fixtures are found from any
        // working directory.
        const Bitmap b = previewAtFullSize(std::string(VELMORA_TEST_DATA) + "/graphics/" + c.file);
        ASSERT_EQ(b.width(), c.width);
        ASSERT_EQ(b.height(), c.height);
        EXPECT_PRED2(similar, b.pixel(0, 0), c.top);
        // The gradient's end colours lie in opposite corners, so a picture that was flipped or
        // shifted would miss one of them.
        EXPECT_PRED2(similar, b.pixel(c.width - 1, c.height - 1), c.bottom);
    }
}

TEST(GraphicsIcon, PngEntriesAreDrawnAndABrokenOneGivesWay)
{
    // A 256 x 256 PNG entry (red to blue, transparent on the left) beside a 32 x 32 bitmap one.
    const std::string file = test::Sandbox::readFile(std::string(VELMORA_TEST_DATA) + "/graphics/png-entry.ico");
    const Bitmap b = decodeIcon(file);
    // The PNG entry is the larger one, so its 256 pixels show that it was preferred to the 32 x 32
    // bitmap.
    ASSERT_EQ(b.width(), 256);
    ASSERT_EQ(b.height(), 256);
    EXPECT_EQ(b.pixel(0, 0), kWhite);
    EXPECT_PRED2(similar, b.pixel(255, 0), kRed);
    EXPECT_PRED2(similar, b.pixel(255, 255), kBlue);

    std::string broken = file;
    // The chunk's data starts 4 bytes behind the start of its name, and its first byte belongs to
    // the zlib header.
    broken[broken.find("IDAT") + 4] = 0; // no zlib stream any more
    // A broken entry does not spoil the icon: the next usable image is taken.
    EXPECT_EQ(decodeIcon(broken).width(), 32);
}

TEST(GraphicsIcon, PngEntryChecksumsAreNotVerified)
{
    // Writers that get a checksum wrong still make a picture that inflates: it is shown.
    const std::string file = test::Sandbox::readFile(std::string(VELMORA_TEST_DATA) + "/graphics/png-entry.ico");
    const std::size_t idat = file.rfind("IDAT");
    // The chunk's length stands big-endian in the 4 bytes before its name. Only the lower two are
    // read; the check below makes sure that the upper two are zero.
    const std::size_t length = std::size_t(std::uint8_t(file[idat - 2])) << 8 | std::uint8_t(file[idat - 1]);
    ASSERT_EQ(file.substr(idat - 4, 2), std::string(2, '\0')) << "the last IDAT chunk is shorter than 64 KiB";
    std::string wrong = file;
    // The data runs from idat + 4 to idat + 4 + length, so its last four bytes start at idat +
    // length and the CRC follows them. With a length of 100 these are bytes 100 to 107 from the
    // name on. Inverting makes each of the eight bytes differ for certain.
    for (std::size_t at = idat + length; at < idat + length + 8; ++at) // the zlib checksum, the chunk's CRC
        wrong[at] = char(~wrong[at]);
    const Bitmap expected = decodeIcon(file), b = decodeIcon(wrong);
    ASSERT_EQ(b.width(), 256);
    // Comparing all the pixels with those of the sound file shows that the wrong checksums cost
    // nothing of the picture.
    EXPECT_EQ(pixelsOf(b), pixelsOf(expected));
}

namespace {

// A 2 x 1 DIB, red then blue, as metafiles embed bitmaps: info header, then the padded row.
std::string redBlueDib()
{
    // 40 bytes of header and one row of 2 x 3 = 6 bytes padded to 8 make 48. The records that
    // embed it count on this size.
    std::string info;
    for (std::uint32_t v : {40u, 2u, 1u})
        le32(info, v);
    le16(info, 1);
    le16(info, 24);
    for (int i = 0; i < 6; ++i)
        le32(info, 0);
    return info + bytes({0, 0, 255, 255, 0, 0, 0, 0});
}

} // namespace

TEST(GraphicsMetafile, FillRuleDecidesTheMiddleOfAStar)
{
    std::vector<std::uint32_t> star;
    // Steps of 144 degrees visit every second corner of a pentagon, so the five lines cross each
    // other. The first corner is the top one, at (50, 5).
    for (int k = 0; k < 5; ++k) {
        const double angle = (-90 + 144 * k) * 3.14159265358979 / 180;
        // A point is packed into 32 bits, x in the lower half and y in the upper.
        star.push_back(std::uint32_t(std::lround(50 + 20 * std::cos(angle))) |
                       std::uint32_t(std::lround(25 + 20 * std::sin(angle))) << 16);
    }
    // The outline runs round the middle twice. The alternate rule, 1, counts two as outside and
    // leaves it white; the winding rule, 2, fills it.
    for (const auto& [mode, middle] : {std::pair{1u, kWhite}, std::pair{2u, kBlack}}) {
        std::string polygon;
        le32(polygon, 86); // POLYGON16
        // 8 bytes of type and size, 16 of bounds and 4 for the count make 28; each of the five
        // points adds 4.
        le32(polygon, 28 + 4 * 5);
        for (int i = 0; i < 4; ++i)
            le32(polygon, 0);
        le32(polygon, 5);
        for (std::uint32_t p : star)
            le32(polygon, p);
        // The null pen keeps the star's lines from being drawn, so the checked pixels show the
        // filling alone.
        const Bitmap b = decodeMetafile(
            buildEmf(emfRecord(37, {0x80000008}) + emfRecord(37, {0x80000004}) + emfRecord(19, {mode}) + polygon));
        EXPECT_EQ(b.pixel(50, 25), middle) << mode;
        EXPECT_EQ(b.pixel(50, 8), kBlack) << mode; // the top point is filled either way
    }
}

TEST(GraphicsMetafile, EmbeddedBitmapsAreStretchedIntoPlace)
{
    // EMF StretchDIBits: the DIB stretched to 20 x 10 at (10, 10).
    std::string emf;
    le32(emf, 81);
    // The fixed part is 80 bytes, 8 for type and size and 18 values of 4; the 48 bytes of the
    // bitmap follow.
    le32(emf, 80 + 48);
    // In order: bounds, target corner (10, 10), source corner (0, 0), source size 2 x 1, header at
    // byte 80 with 40 bytes, pixels at byte 120 with 8, colour use, the copy operation and the
    // target size 20 x 10.
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 10u, 10u, 0u, 0u, 2u, 1u, 80u, 40u, 120u, 8u, 0u, 0xCC0020u, 20u, 10u})
        le32(emf, v);
    emf += redBlueDib();
    // WMF StretchDIB: the same place in logical units of 15 per pixel.
    std::string wmf;
    // Counted in words: 3 for size and function, 11 parameters and 24 for the 48 bytes of the
    // bitmap.
    le32(wmf, 3 + 11 + 24);
    le16(wmf, 0x0F43);
    // The parameters run backwards, ending with the target's height, width, top and left: 150,
    // 300, 150, 150 are 10, 20, 10, 10 pixels.
    for (std::uint32_t w : {0x0020u, 0x00CCu, 0u, 1u, 2u, 0u, 0u, 150u, 300u, 150u, 150u})
        le16(wmf, w);
    wmf += redBlueDib();
    for (const Bitmap& b : {decodeMetafile(buildEmf(emf)), decodeMetafile(buildWmf(wmf))}) {
        // Each source pixel is stretched to 10 x 10: red covers columns 10 to 19, blue 20 to 29.
        // The two white checks lie just past the right and the lower edge.
        EXPECT_EQ(b.pixel(10, 10), kRed);
        EXPECT_EQ(b.pixel(19, 19), kRed);
        EXPECT_EQ(b.pixel(20, 10), kBlue);
        EXPECT_EQ(b.pixel(29, 19), kBlue);
        EXPECT_EQ(b.pixel(30, 15), kWhite);
        EXPECT_EQ(b.pixel(15, 20), kWhite);
    }
}

TEST(GraphicsMetafile, SourceRowsFarOutsideTheBitmapDrawNothing)
{
    // EMF StretchDIBits from row -2^31 of a 2 x 1 DIB: counted from the bottom, the source lies
    // far above the picture, and the arithmetic must not wrap round into it.
    std::string emf;
    // Apart from the source row, 0x80000000 read as a signed number, the record is the one from
    // the test above. If the row wrapped round, the two corners checked below would turn red and
    // blue.
    le32(emf, 81);
    le32(emf, 80 + 48);
    for (std::uint32_t v :
         {0u, 0u, 0u, 0u, 10u, 10u, 0u, 0x80000000u, 2u, 1u, 80u, 40u, 120u, 8u, 0u, 0xCC0020u, 20u, 10u})
        le32(emf, v);
    emf += redBlueDib();
    const Bitmap b = decodeMetafile(buildEmf(emf));
    EXPECT_EQ(b.pixel(10, 10), kWhite);
    EXPECT_EQ(b.pixel(29, 19), kWhite);
}
