// setDesktopWallpaper and screenBitsPerPixel for Linux desktops, and the choice of backend.

#include "platform/platform.h"

#include "graphics/BmpRowSource.h"
#include "platform/posix/desktop/DesktopBackend.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace velmora::platform {

namespace {

const char* const kDesktopKey = "Control Panel\\Desktop";

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The style Windows reads at the moment of the change: "WallpaperStyle" 2 stretches, otherwise
// "TileWallpaper" 1 tiles, and anything else (missing values too) centres.
desktop::WallpaperStyle styleFromRegistry()
{
    RegKey key = nullptr;
    if (regOpenKey(kDesktopKey, kKeyRead, key) != kErrorSuccess)
        return desktop::WallpaperStyle::Center;
    std::string wallpaperStyle;
    std::string tileWallpaper;
    const bool hasStyle = regQueryString(key, "WallpaperStyle", wallpaperStyle) == kErrorSuccess;
    const bool hasTile = regQueryString(key, "TileWallpaper", tileWallpaper) == kErrorSuccess;
    regCloseKey(key);
    if (hasStyle && wallpaperStyle == "2")
        return desktop::WallpaperStyle::Stretch;
    if (hasTile && tileWallpaper == "1")
        return desktop::WallpaperStyle::Tile;
    return desktop::WallpaperStyle::Center;
}

// What SPIF_UPDATEINIFILE does: the user's profile remembers the wallpaper.
bool storeWallpaperPath(const std::string& path)
{
    RegKey key = nullptr;
    if (regCreateKey(kDesktopKey, kKeyAllAccess, key) != kErrorSuccess)
        return false;
    const bool stored = regSetString(key, "Wallpaper", path) == kErrorSuccess;
    regCloseKey(key);
    return stored;
}

} // namespace

namespace desktop {

std::string desktopFamily(const std::string& currentDesktop)
{
    std::size_t start = 0;
    while (start <= currentDesktop.size()) {
        std::size_t end = currentDesktop.find(':', start);
        if (end == std::string::npos)
            end = currentDesktop.size();
        const std::string name = lowerCase(currentDesktop.substr(start, end - start));
        if (name == "gnome" || name == "gnome-classic" || name == "gnome-flashback" || name == "budgie" ||
            name == "unity")
            return "gnome";
        if (name == "x-cinnamon" || name == "cinnamon")
            return "cinnamon";
        if (name == "mate")
            return "mate";
        if (name == "xfce")
            return "xfce";
        start = end + 1;
    }
    return {};
}

namespace {

std::unique_ptr<DesktopBackend> makeBackendFor(const std::string& family)
{
    if (family == "gnome")
        return makeGnomeBackend();
    if (family == "cinnamon")
        return makeCinnamonBackend();
    if (family == "mate")
        return makeMateBackend();
    if (family == "xfce")
        return makeXfceBackend();
    return nullptr;
}

} // namespace

std::unique_ptr<DesktopBackend> chooseDesktopBackend()
{
    const std::string forced = lowerCase(environment("VELMORA_DESKTOP"));
    if (forced != "x11") {
        std::unique_ptr<DesktopBackend> backend = makeBackendFor(forced);
        if (!backend)
            backend = makeBackendFor(desktopFamily(environment("XDG_CURRENT_DESKTOP")));
        if (backend && backend->isAvailable())
            return backend;
    }
    return makeX11Backend();
}

} // namespace desktop

bool setDesktopWallpaper(const std::string& bitmapPath)
{
    try {
        // Opening checks the file is a bitmap before anything on the desktop changes.
        graphics::BmpRowSource picture(bitmapPath);
        const desktop::WallpaperStyle style = styleFromRegistry();
        std::unique_ptr<desktop::DesktopBackend> backend = desktop::chooseDesktopBackend();
        if (!backend || !backend->apply(bitmapPath, picture, style))
            return false;
        return storeWallpaperPath(bitmapPath);
    } catch (...) {
        return false;
    }
}

int screenBitsPerPixel()
{
    try {
        const int bits = desktop::x11BitsPerPixel();
        return bits > 0 ? bits : 32;
    } catch (...) {
        return 32;
    }
}

} // namespace velmora::platform
