// setDesktopWallpaper and screenBitsPerPixel for Linux desktops, and the choice of backend.

#include "platform/platform.h"

#include "graphics/BmpRowSource.h"
#include "platform/posix/desktop/DesktopBackend.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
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
        if (name == "kde")
            return "kde";
        if (name == "lxqt")
            return "lxqt";
        if (name == "sway")
            return "sway";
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
    if (family == "kde")
        return makePlasmaBackend();
    if (family == "lxqt")
        return makeLxqtBackend();
    if (family == "sway")
        return makeSwayBackend();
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
        // sway does not name itself in XDG_CURRENT_DESKTOP; its socket, or a wlroots compositor
        // that lets swaybg draw, says it.
        if (!environment("SWAYSOCK").empty() || !environment("WAYLAND_DISPLAY").empty()) {
            backend = makeSwayBackend();
            if (backend->isAvailable())
                return backend;
        }
    }
    return makeX11Backend();
}

} // namespace desktop

namespace {

DesktopFailure g_lastFailure = DesktopFailure::NoReason;

// Why the root window, the last resort, could not show the picture.
DesktopFailure rootWindowFailure()
{
    if (desktop::x11BitsPerPixel() > 0)
        return DesktopFailure::Refused;
    // A Wayland session without an X display runs a desktop we cannot speak to.
    return environment("WAYLAND_DISPLAY").empty() ? DesktopFailure::NoDesktop : DesktopFailure::Unsupported;
}

} // namespace

bool setDesktopWallpaper(const std::string& bitmapPath)
{
    g_lastFailure = DesktopFailure::NoReason;
    std::unique_ptr<graphics::BmpRowSource> picture;
    try {
        // Opening checks the file is a bitmap before anything on the desktop changes.
        picture = std::make_unique<graphics::BmpRowSource>(bitmapPath);
    } catch (...) {
        g_lastFailure = DesktopFailure::NotABitmap;
        return false;
    }
    std::string backendName;
    try {
        const desktop::WallpaperStyle style = styleFromRegistry();
        std::unique_ptr<desktop::DesktopBackend> backend = desktop::chooseDesktopBackend();
        backendName = backend ? backend->name() : "";
        if (!backend || !backend->apply(bitmapPath, *picture, style)) {
            g_lastFailure = backendName == "x11" ? rootWindowFailure() : DesktopFailure::Refused;
            return false;
        }
        return storeWallpaperPath(bitmapPath);
    } catch (...) {
        try {
            g_lastFailure = backendName == "x11" ? rootWindowFailure() : DesktopFailure::Refused;
        } catch (...) {
            g_lastFailure = DesktopFailure::Refused;
        }
        return false;
    }
}

DesktopFailure lastDesktopWallpaperFailure()
{
    return g_lastFailure;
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
