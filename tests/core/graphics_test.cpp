#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Error.h"
#include "graphics/Bitmap.h"
#include "graphics/BmpReader.h"
#include "graphics/BmpRowSource.h"
#include "platform/platform.h"
#include "support/Sandbox.h"

using namespace velmora;
using namespace velmora::graphics;

namespace {

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

void le16(std::string& s, std::uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

void le32(std::string& s, std::uint32_t v)
{
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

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
        le32(info, coloursUsed);
        le32(info, 0);
        info += inHeaderMasks;
        info.resize(std::size_t(infoSize), '\0');
    }
    std::string file = "BM";
    const std::uint32_t offset = std::uint32_t(14 + info.size() + table.size());
    le32(file, std::uint32_t(offset + pixels.size()));
    le32(file, 0);
    le32(file, offset);
    return file + info + table + pixels;
}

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

std::string masks(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    std::string s;
    le32(s, r);
    le32(s, g);
    le32(s, b);
    return s;
}

std::vector<std::uint32_t> pixelsOf(const Bitmap& b)
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            out.push_back(b.pixel(x, y));
    return out;
}

std::string errorOf(auto&& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

struct BmpCase {
    const char* name;
    std::string file;
    int width, height;
    std::vector<std::uint32_t> expected; // top row first
};

// Every case is a 3 x 2 picture; the table lists its pixels from the top left.
std::vector<BmpCase> bmpCases()
{
    const std::vector<std::uint32_t> rgbOverWkr = {kRed, kGreen, kBlue, kWhite, kBlack, kRed};
    const std::string pal = palette({kRed, kGreen, kBlue, kWhite, kBlack});
    // Palette indexes: top row 0 1 2, bottom row 3 4 0.
    const std::string rows8 = bytes({3, 4, 0, 0, 0, 1, 2, 0});
    const std::string rows4 = bytes({0x34, 0x00, 0, 0, 0x01, 0x20, 0, 0});
    const std::string rows24 = bytes({255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0}) +
                               bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0});
    const std::string rows24TopDown = rows24.substr(12) + rows24.substr(0, 12);
    const std::string rows32 = bytes({255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0}) +
                               bytes({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});
    const std::string rows555 = bytes({0xFF, 0x7F, 0, 0, 0x00, 0x7C, 0, 0}) + bytes({0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0});
    const std::string rows565 = bytes({0xFF, 0xFF, 0, 0, 0x00, 0xF8, 0, 0}) + bytes({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0});
    // Red in the low byte, blue in the third: the masks say so.
    const std::string rows32Swapped = bytes({255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0}) +
                                      bytes({255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0});
    // RLE8: bottom row "3 4 0" as a run of 3 then 4 and 0 literally; top row absolute.
    const std::string rle8 = bytes({1, 3, 1, 4, 1, 0, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1});
    const std::string rle4 = bytes({2, 0x34, 1, 0x00, 0, 0, 0, 3, 0x01, 0x20, 0, 1});

    return {
        {"1 bit", buildBmp(40, 3, 2, 1, kBiRgb, palette({kBlack, kWhite}), bytes({0xA0, 0, 0, 0, 0x60, 0, 0, 0})), 3, 2,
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
        {"8 bits core header", buildBmp(12, 3, 2, 8, kBiRgb, palette({kRed, kGreen, kBlue, kWhite, kBlack}, 3) +
                                                              std::string(3 * 251, '\0'), rows8), 3, 2, rgbOverWkr},
        {"RLE8", buildBmp(40, 3, 2, 8, kBiRle8, pal, rle8, 5), 3, 2, rgbOverWkr},
        {"RLE4", buildBmp(40, 3, 2, 4, kBiRle4, pal, rle4, 5), 3, 2, rgbOverWkr},
        // A delta jumps over pixels: they take colour 0 (red here); the data then end early.
        {"RLE8 delta and early end", buildBmp(40, 3, 2, 8, kBiRle8, pal, bytes({0, 2, 1, 1, 1, 3})), 3, 2,
         {kRed, kWhite, kRed, kRed, kRed, kRed}},
    };
}

} // namespace

TEST(Bitmap, StartsWhiteAtEveryDepthAndConvertsTo24Bits)
{
    for (int bpp : {8, 16, 24, 32}) {
        const Bitmap b(5, 3, bpp);
        EXPECT_EQ(b.stride(), Bitmap::strideFor(5, bpp));
        const Bitmap b24 = b.toBitsPerPixel24();
        EXPECT_EQ(b24.bitsPerPixel(), 24);
        for (std::uint32_t p : pixelsOf(b24))
            ASSERT_EQ(p, kWhite) << bpp;
    }
    EXPECT_EQ(Bitmap::strideFor(3, 24), 12u);
    EXPECT_EQ(Bitmap::strideFor(33, 1), 8u);
    EXPECT_TRUE(Bitmap(0, 7, 32).toBitsPerPixel24().empty());
}

TEST(Bitmap, RefusesSizesItCannotHold)
{
    EXPECT_EQ(errorOf([] { Bitmap(100000, 100000, 24); }), "Picture is too large (100000 x 100000)");
    EXPECT_EQ(errorOf([] { Bitmap(2147483647, 2, 32); }), "Picture is too large (2147483647 x 2)");
}

TEST(BmpReader, DecodesEveryLayout)
{
    for (const BmpCase& c : bmpCases()) {
        SCOPED_TRACE(c.name);
        const Bitmap b = decodeBmp(c.file);
        ASSERT_EQ(b.width(), c.width);
        ASSERT_EQ(b.height(), c.height);
        EXPECT_EQ(b.bitsPerPixel(), 24);
        EXPECT_EQ(pixelsOf(b), c.expected);
    }
}

TEST(BmpReader, EmptyFileIsAnEmptyBitmap)
{
    const Bitmap b = decodeBmp("");
    EXPECT_EQ(b.width(), 0);
    EXPECT_EQ(b.height(), 0);
}

TEST(BmpReader, RejectsWhatItCannotRead)
{
    const std::string good = buildBmp(40, 3, 2, 24, kBiRgb, "", std::string(24, '\0'));
    std::string wrongSignature = good;
    wrongSignature[0] = 'P';
    std::string jpegCompression = good;
    jpegCompression[30] = 4;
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

TEST(BmpRowSource, ReadsAnyRowOfAnyLayout)
{
    test::Sandbox sandbox;
    for (const BmpCase& c : bmpCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = sandbox.writeFile("rows.bmp", c.file);
        BmpRowSource source(path);
        ASSERT_EQ(source.width(), c.width);
        ASSERT_EQ(source.height(), c.height);
        std::vector<std::uint32_t> row(std::size_t(c.width));
        for (int y : {1, 0}) {
            source.readRow(y, row.data());
            EXPECT_EQ(row, std::vector<std::uint32_t>(c.expected.begin() + y * c.width,
                                                      c.expected.begin() + (y + 1) * c.width));
        }
    }
}

TEST(BmpRowSource, ReportsMissingAndInvalidFiles)
{
    test::Sandbox sandbox;
    const std::string missing = sandbox.path("missing.bmp");
    EXPECT_EQ(errorOf([&] { BmpRowSource s(missing); }), cannotOpenFile(missing, platform::kErrorFileNotFound));
    const std::string text = sandbox.writeFile("text.bmp", "hello, this is not a picture");
    EXPECT_EQ(errorOf([&] { BmpRowSource s(text); }), "Bitmap image is not valid");
    const std::string empty = sandbox.writeFile("empty.bmp", "");
    EXPECT_EQ(errorOf([&] { BmpRowSource s(empty); }), "Bitmap image is not valid");
}
