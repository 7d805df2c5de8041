// Puts one picture on the desktop the way the program's SetWallpaper does, once: a JPEG is
// converted to MyWallpaper.bmp in the Windows directory at the screen's depth, the three desktop
// values are written, then the desktop call is made. Used to time a change against other tools.
//
//   bench_set_wallpaper PICTURE [center|tile|stretch]

#include "graphics/JpegToBmp.h"
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>

using namespace velmora;

namespace {

std::string upperExtension(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return {};
    std::string ext = path.substr(dot, 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return ext;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PICTURE [center|tile|stretch]\n", argv[0]);
        return 2;
    }
    const std::string style = argc == 3 ? argv[2] : "center";
    const char* wallpaperStyle = style == "stretch" ? "2" : "0";
    const char* tileWallpaper = style == "tile" ? "1" : "0";
    if (style != "center" && style != "tile" && style != "stretch") {
        std::fprintf(stderr, "unknown style: %s\n", style.c_str());
        return 2;
    }

    try {
        std::string target = argv[1];
        const std::string ext = upperExtension(target);
        if (ext == ".JPG") {
            target = platform::windowsDirectory() + platform::pathSeparator() + "MyWallpaper.bmp";
            graphics::convertJpegToBmpFile(argv[1], target, platform::screenBitsPerPixel());
        } else if (ext != ".BMP") {
            std::fprintf(stderr, "not a .jpg or .bmp picture: %s\n", argv[1]);
            return 2;
        }
        platform::RegKey key = nullptr;
        if (platform::regOpenKey("Control Panel\\Desktop", platform::kKeyAllAccess, key) == platform::kErrorSuccess) {
            const bool written = platform::regSetString(key, "Wallpaper", target) == 0 &&
                                 platform::regSetString(key, "WallpaperStyle", wallpaperStyle) == 0 &&
                                 platform::regSetString(key, "TileWallpaper", tileWallpaper) == 0;
            platform::regCloseKey(key);
            if (!written) {
                std::fprintf(stderr, "cannot write the desktop values\n");
                return 1;
            }
        }
        if (!platform::setDesktopWallpaper(target)) {
            std::fprintf(stderr, "the desktop did not take %s\n", target.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
