// Puts one picture on the desktop through the program's own applier (velmora::setWallpaper, what
// the main window's SetWallpaper calls): a JPEG is converted to MyWallpaper.bmp in the Windows
// directory at the screen's depth, the three desktop values are written, then the desktop is
// told. Used to time a change against other tools; a change there shows here.
//
//   bench_set_wallpaper PICTURE [center|tile|stretch]

#include "common/Error.h"
#include "wallpaper/Wallpaper.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PICTURE [center|tile|stretch]\n", argv[0]);
        return 2;
    }
    const std::string style = argc == 3 ? argv[2] : "center";
    const int index = style == "center" ? 0 : style == "tile" ? 1 : style == "stretch" ? 2 : -1;
    const auto pair = velmora::stylePairFor(index);
    if (!pair) {
        std::fprintf(stderr, "unknown style: %s\n", style.c_str());
        return 2;
    }
    // The applier silently ignores anything else, as the program does; a bench must not time that.
    if (velmora::classifyPicture(argv[1]) == velmora::PictureClass::None) {
        std::fprintf(stderr, "not a .jpg or .bmp picture: %s\n", argv[1]);
        return 2;
    }
    try {
        velmora::setWallpaper(argv[1], pair->wallpaperStyle, pair->tileWallpaper);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
