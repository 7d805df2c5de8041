// setDesktopWallpaper and screenBitsPerPixel for Linux desktops, and the choice of backend.

#include "platform/platform.h"

#include "platform/BmpRowSource.h"
#include "platform/posix/Posix.h"
#include "platform/posix/desktop/DesktopBackend.h"
#include "platform/posix/desktop/FreshPicture.h"

#include <algorithm>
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

namespace {

// Each XDG_CURRENT_DESKTOP name and the backend family it asks for.
struct NamedDesktop {
    const char* name; // lower case
    const char* family;
};
constexpr NamedDesktop kNamedDesktops[] = {
    {"gnome", "gnome"},       {"gnome-classic", "gnome"}, {"gnome-flashback", "gnome"},
    {"budgie", "gnome"},      {"unity", "gnome"},         {"x-cinnamon", "cinnamon"},
    {"cinnamon", "cinnamon"}, {"mate", "mate"},           {"xfce", "xfce"},
    {"kde", "kde"},           {"lxqt", "lxqt"},           {"sway", "sway"},
};

// What shows a running desktop, strongest first: a shell owns its bus name for as long as it
// runs, a desktop window on the root goes with its program, and sway hands its socket to the
// programs it starts. Shells before file managers that may also run inside them.
enum class Evidence { BusName, RootProperty, SwaySocket };
struct RunningDesktop {
    Evidence evidence;
    const char* key;
    const char* family;
};
constexpr RunningDesktop kRunningDesktops[] = {
    {Evidence::BusName, "org.Cinnamon", "cinnamon"},
    {Evidence::BusName, "org.gnome.Shell", "gnome"},
    {Evidence::BusName, "org.kde.plasmashell", "kde"},
    {Evidence::BusName, "org.xfce.xfdesktop", "xfce"},
    {Evidence::BusName, "org.mate.Caja", "mate"},
    {Evidence::BusName, "org.pcmanfm.PCManFM", "lxqt"},
    {Evidence::RootProperty, "XFCE_DESKTOP_WINDOW", "xfce"},
    {Evidence::RootProperty, "CAJA_DESKTOP_WINDOW_ID", "mate"},
    {Evidence::RootProperty, "NAUTILUS_DESKTOP_WINDOW_ID", "gnome"},
    {Evidence::SwaySocket, "SWAYSOCK", "sway"},
};

bool contains(const std::vector<std::string>& list, const char* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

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

std::string DesktopBackend::freshNameFor(const std::string& path)
{
    const std::string name = desktopPictureName(path, desktopPictureFolder(this->name()));
    if (!name.empty())
        handedOut(name);
    return name;
}

std::string DesktopBackend::freshFile()
{
    const std::string file = freshPicturePath(desktopPictureFolder(name()));
    if (!file.empty())
        m_handedOut.push_back({file, true});
    return file;
}

void DesktopBackend::settlePictures(bool applied)
{
    // The last name made is the one the desktop was handed; any before it (a composed picture
    // that could not be written) were not.
    for (std::size_t i = 0; i < m_handedOut.size(); ++i) {
        const bool last = i + 1 == m_handedOut.size();
        if (applied && last)
            keepShownPicture(m_handedOut[i].name);
        else if (!last || m_handedOut[i].composed)
            discardPicture(m_handedOut[i].name);
    }
    m_handedOut.clear();
}

std::string desktopFamily(const std::string& currentDesktop)
{
    std::size_t start = 0;
    while (start <= currentDesktop.size()) {
        std::size_t end = currentDesktop.find(':', start);
        if (end == std::string::npos)
            end = currentDesktop.size();
        const std::string name = asciiLowered(currentDesktop.substr(start, end - start));
        for (const NamedDesktop& named : kNamedDesktops) {
            if (name == named.name)
                return named.family;
        }
        start = end + 1;
    }
    return {};
}

DesktopChoice chooseDesktop(const DesktopFacts& facts)
{
    for (const RunningDesktop& row : kRunningDesktops) {
        const bool seen = (row.evidence == Evidence::BusName && contains(facts.busNames, row.key)) ||
                          (row.evidence == Evidence::RootProperty && contains(facts.rootProperties, row.key)) ||
                          (row.evidence == Evidence::SwaySocket && facts.swaySocket);
        if (seen)
            return {row.family, true};
    }
    return {desktopFamily(facts.currentDesktop), false};
}

DesktopFacts probeDesktop()
{
    DesktopFacts facts;
    facts.busNames = sessionBusNames();
    facts.rootProperties = rootDesktopWindowProperties();
    facts.currentDesktop = environment("XDG_CURRENT_DESKTOP");
    facts.swaySocket = !environment("SWAYSOCK").empty();
    return facts;
}

std::unique_ptr<DesktopBackend> chooseDesktopBackend()
{
    const std::string forced = asciiLowered(environment("VELMORA_DESKTOP"));
    if (forced != "x11") {
        std::unique_ptr<DesktopBackend> backend = makeBackendFor(forced);
        if (!backend) {
            const DesktopChoice choice = chooseDesktop(probeDesktop());
            backend = makeBackendFor(choice.family);
            if (backend)
                backend->setDesktopRunning(choice.running);
        }
        if (backend && backend->isAvailable())
            return backend;
        // sway does not name itself in XDG_CURRENT_DESKTOP; its socket, or a wlroots compositor
        // that lets swaybg draw, says it.
        if (!environment("SWAYSOCK").empty() || !environment("WAYLAND_DISPLAY").empty()) {
            backend = makeSwayBackend();
            if (backend->isAvailable())
                return backend;
        }
        // Xwayland's root window lies under the compositor's own background: painting it would
        // report a change nobody sees.
        if (isWaylandSession())
            return nullptr;
    }
    return makeX11Backend();
}

bool isWaylandSession()
{
    return !environment("WAYLAND_DISPLAY").empty() || asciiLowered(environment("XDG_SESSION_TYPE")) == "wayland";
}

} // namespace desktop

namespace {

DesktopFailure g_lastFailure = DesktopFailure::NoReason;

// Why no desktop took the picture: a backend that was reached refused it; the root window, the
// last resort of an X session, refused it when a display answers; a Wayland session without a
// backend runs a desktop we cannot speak to.
DesktopFailure failureOf(const desktop::DesktopBackend* backend)
{
    if (backend && std::string(backend->name()) != "x11")
        return DesktopFailure::Refused;
    if (backend)
        return desktop::x11BitsPerPixel() > 0 ? DesktopFailure::Refused : DesktopFailure::NoDesktop;
    return DesktopFailure::Unsupported;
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
    std::unique_ptr<desktop::DesktopBackend> backend;
    try {
        const desktop::WallpaperStyle style = styleFromRegistry();
        backend = desktop::chooseDesktopBackend();
        const bool applied = backend && backend->apply(bitmapPath, *picture, style);
        if (backend)
            backend->settlePictures(applied);
        if (!applied) {
            g_lastFailure = failureOf(backend.get());
            return false;
        }
        // The root window forgets the picture when the session ends; the restore program puts the
        // stored one back at the next logon. A desktop that keeps its own wallpaper needs no such
        // program, and an entry an earlier change left there would only run it for nothing.
        if (backend->paintedRootWindow())
            posix::restoreWallpaperAtLogon();
        else
            posix::forgetWallpaperAtLogon();
        return storeWallpaperPath(bitmapPath);
    } catch (...) {
        try {
            if (backend)
                backend->settlePictures(false);
            g_lastFailure = failureOf(backend.get());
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
