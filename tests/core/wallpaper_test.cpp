// Applying a picture as wallpaper without a window: extension classes, the registry values,
// the converted bitmap, the failure table, and the random choice of the auto change.

#include "wallpaper/Wallpaper.h"

#include "common/Error.h"
#include "platform/FileErrors.h"
#include "platform/platform.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace velmora;
using velmora::test::desktopValue;
using velmora::test::Sandbox;

namespace {

std::string fixture(const std::string& name)
{
    return std::string(VELMORA_TEST_DATA) + "/wallpaper/" + name;
}

std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// What applying a real bitmap raises in these tests: no test may reach a real desktop, and
// without one the user is told so (Windows does not look at the call's result).
#ifdef _WIN32
const std::string kNoDesktopText;
#else
const std::string kNoDesktopText = kNoDesktopFound;
#endif

class WallpaperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.unsetEnv("DISPLAY");
        box.unsetEnv("WAYLAND_DISPLAY");
        box.unsetEnv("XDG_SESSION_TYPE");
        box.unsetEnv("SWAYSOCK");
        box.unsetEnv("DBUS_SESSION_BUS_ADDRESS");
        // On Windows the Windows directory is the system's own and outlives the sandbox.
        std::error_code ec;
        fs::remove(convertedWallpaperPath(), ec);
    }
    Sandbox box;
};

} // namespace

TEST(PictureClass, ByTheFirstFourCharactersOfTheUpperCasedExtension)
{
    struct Case {
        const char* path;
        PictureClass expected;
    } cases[] = {
        {"/p/sea.jpg", PictureClass::Jpeg},   {"/p/sea.JPG", PictureClass::Jpeg},
        {"/p/sea.Jpg", PictureClass::Jpeg},   {"/p/sea.jpgold", PictureClass::Jpeg},
        {"/p/sea.jpg2", PictureClass::Jpeg},  {"/p/sea.jpeg", PictureClass::Jpeg},
        {"/p/SEA.JPE", PictureClass::Jpeg},   {"/p/sea.JpEg", PictureClass::Jpeg},
        {"/p/sea.jpegs", PictureClass::None}, {"/p/sea.jp", PictureClass::None},
        {"/p/sea.bmp", PictureClass::Bitmap}, {"/p/sea.bmpx", PictureClass::Bitmap},
        {"/p/sea.png", PictureClass::None},   {"/p/sea", PictureClass::None},
        {"/p.old/sea", PictureClass::None},   {"/p/.jpg", PictureClass::Jpeg},
        {"/p.jpeg/sea", PictureClass::None},  {"", PictureClass::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyPicture(c.path), c.expected) << c.path;
}

TEST(StylePairs, FollowTheDisplayStyle)
{
    ASSERT_TRUE(stylePairFor(0));
    EXPECT_STREQ(stylePairFor(0)->wallpaperStyle, "0");
    EXPECT_STREQ(stylePairFor(0)->tileWallpaper, "0");
    EXPECT_STREQ(stylePairFor(1)->wallpaperStyle, "0");
    EXPECT_STREQ(stylePairFor(1)->tileWallpaper, "1");
    EXPECT_STREQ(stylePairFor(2)->wallpaperStyle, "2");
    EXPECT_STREQ(stylePairFor(2)->tileWallpaper, "0");
    EXPECT_FALSE(stylePairFor(-1));
    EXPECT_FALSE(stylePairFor(3));
}

TEST_F(WallpaperTest, BitmapIsHandedOverFromItsOwnPlace)
{
    const std::string bmp = box.writeFile("pics/my pic.bmp", "not even read");
    for (int style = 0; style < 3; ++style) {
        const auto pair = *stylePairFor(style);
        setWallpaper(bmp, pair.wallpaperStyle, pair.tileWallpaper);
        EXPECT_EQ(desktopValue("Wallpaper"), bmp);
        EXPECT_EQ(desktopValue("WallpaperStyle"), pair.wallpaperStyle);
        EXPECT_EQ(desktopValue("TileWallpaper"), pair.tileWallpaper);
    }
    EXPECT_FALSE(fs::exists(convertedWallpaperPath()));
}

TEST_F(WallpaperTest, JpegIsConvertedToMyWallpaperAtTheScreenDepth)
{
    fs::copy_file(fixture("sea.jpg"), box.path("sea.JPG"));
    // The values are written before the desktop is asked, so they stay when it cannot show it.
    EXPECT_EQ(errorOf([&] { setWallpaper(box.path("sea.JPG"), "2", "0"); }), kNoDesktopText);
    const std::string target = convertedWallpaperPath();
    EXPECT_EQ(desktopValue("Wallpaper"), target);
    EXPECT_EQ(desktopValue("WallpaperStyle"), "2");
    const std::string bmp = Sandbox::readFile(target);
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bmp[at])) | std::uint32_t(std::uint8_t(bmp[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bmp[at + 2])) << 16 | std::uint32_t(std::uint8_t(bmp[at + 3])) << 24;
    };
    EXPECT_EQ(u32(18), 16u);          // width
    EXPECT_EQ(u32(22), 12u);          // height, bottom-up
    EXPECT_EQ(u32(28) & 0xFFFF, 32u); // no display: 32 bits per pixel
    EXPECT_EQ(u32(2), bmp.size());
}

TEST_F(WallpaperTest, JpegsUnderTheirOtherNamesAreConvertedToo)
{
    for (const char* name : {"sea.jpeg", "SEA.JPE"}) {
        SCOPED_TRACE(name);
        std::error_code ec;
        fs::remove(convertedWallpaperPath(), ec);
        fs::copy_file(fixture("sea.jpg"), box.path(name));
        EXPECT_EQ(errorOf([&] { setWallpaper(box.path(name), "0", "0"); }), kNoDesktopText);
        EXPECT_EQ(desktopValue("Wallpaper"), convertedWallpaperPath());
        EXPECT_EQ(Sandbox::readFile(convertedWallpaperPath()).substr(0, 2), "BM");
    }
}

TEST_F(WallpaperTest, NothingHappensForOtherExtensions)
{
    fs::copy_file(fixture("sea.jpg"), box.path("sea.png"));
    // On Windows the registry outlives the sandbox, so compare with what was there before.
    const std::string before = desktopValue("Wallpaper");
    setWallpaper(box.path("sea.png"), "0", "0");
    setWallpaper(box.path("Pics.old/sea"), "0", "0");
    EXPECT_EQ(desktopValue("Wallpaper"), before);
    EXPECT_FALSE(fs::exists(convertedWallpaperPath()));
}

TEST_F(WallpaperTest, FailuresLeaveRegistryAndPreviousWallpaperAlone)
{
    fs::copy_file(fixture("sea.jpg"), box.path("good.jpg"));
    EXPECT_EQ(errorOf([&] { setWallpaper(box.path("good.jpg"), "0", "0"); }), kNoDesktopText);
    const std::string target = convertedWallpaperPath();
    const std::string before = Sandbox::readFile(target);

    const std::string missing = box.path("missing.jpg");
    const std::string bitmapInside = box.writeFile("bitmap.jpg", Sandbox::readFile(fixture("green.bmp")));
    const std::string empty = box.writeFile("empty.jpg", "");
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {missing, cannotOpenFile(missing, platform::kErrorFileNotFound)},
        {bitmapInside, "JPEG error #53"},
        {empty, "JPEG error #42"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { setWallpaper(c.path, "2", "0"); }), c.message);
        EXPECT_EQ(Sandbox::readFile(target), before);
        EXPECT_EQ(desktopValue("WallpaperStyle"), "0");
    }

#ifndef _WIN32
    // A folder where the converted file should go: it cannot be created. (On Windows such a
    // folder stands for a Windows directory the user may not write, which the user's own copy
    // takes the place of: the Windows platform tests.)
    fs::remove(target);
    fs::create_directory(target);
    EXPECT_EQ(errorOf([&] {
                  setWallpaper(box.path("good.jpg"), "2", "0");
              }).rfind("Cannot create file \"" + target + "\". ", 0),
              0u);
    EXPECT_EQ(desktopValue("WallpaperStyle"), "0");
    fs::remove(target);
#endif
}

#ifndef _WIN32
// Only a POSIX file name can hold a line break, and the registry text format cannot.
TEST_F(WallpaperTest, RefusedRegistryValueStopsBeforeTheDesktop)
{
    const std::string odd = box.writeFile("line\nbreak.bmp", "");
    EXPECT_EQ(errorOf([&] { setWallpaper(odd, "0", "1"); }), "Failed to set data for 'Wallpaper'");
    EXPECT_EQ(desktopValue("TileWallpaper"), "<none>");
}
#endif

TEST(RandomPicker, DrawsAsTheLinearCongruentialRule)
{
    struct Case {
        std::uint32_t state;
        int n;
        std::uint32_t nextState;
        int result;
    } cases[] = {
        {0, 10, 1, 0},
        {1, 10, 134775814u, 0},
        {0xFFFFFFFFu, 10, 4160191484u, 9},
        {123456789u, 1000, 2335298922u, 543},
        {0x80000000u, 3, 2147483649u, 1},
        {42, 0, 1365616851u, 0},
    };
    RandomPicker picker;
    for (const auto& c : cases) {
        picker.setState(c.state);
        EXPECT_EQ(picker.draw(c.n), c.result) << c.state;
        EXPECT_EQ(picker.state(), c.nextState) << c.state;
    }
}
