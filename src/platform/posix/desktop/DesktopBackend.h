#pragma once

// The ways a wallpaper reaches a running Linux desktop. Each backend says whether it can reach
// the desktop right now; chooseDesktopBackend() is the only place that decides which one runs.

#include <memory>
#include <string>

#include "platform/posix/desktop/Placement.h"

namespace velmora::graphics {
class BmpRowSource;
}

namespace velmora::platform::desktop {

class DesktopBackend {
public:
    virtual ~DesktopBackend() = default;

    // Short name for diagnostics and tests ("x11", "gnome", "cinnamon", "mate", "xfce").
    virtual const char* name() const = 0;
    // True when the desktop this backend speaks to is really there at this moment.
    virtual bool isAvailable() = 0;
    // Shows the picture at `path`, already opened as `picture`. Returns false when the desktop
    // was not changed. May raise; the caller turns that into a failure.
    virtual bool apply(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style) = 0;
};

// Paints the X root window through a private connection (the default everywhere X runs).
std::unique_ptr<DesktopBackend> makeX11Backend();
// Desktops that paint their own background from GSettings: GNOME (and Budgie, Unity) through
// org.gnome.desktop.background, Cinnamon and MATE through their own schemas. Null when built
// without GIO.
std::unique_ptr<DesktopBackend> makeGnomeBackend();
std::unique_ptr<DesktopBackend> makeCinnamonBackend();
std::unique_ptr<DesktopBackend> makeMateBackend();
// XFCE: xfdesktop's backdrop properties in xfconf, over the session bus. Null without GIO.
std::unique_ptr<DesktopBackend> makeXfceBackend();
// KDE Plasma: the shell's scripting interface over the session bus. Null without GIO.
std::unique_ptr<DesktopBackend> makePlasmaBackend();
// LXQt: pcmanfm-qt's desktop over the session bus, and its settings file. Null without GIO.
std::unique_ptr<DesktopBackend> makeLxqtBackend();
// sway over its IPC socket; other wlroots compositors through a swaybg of our own.
std::unique_ptr<DesktopBackend> makeSwayBackend();

// For backends whose desktop paints over the root: also puts the picture on the X root window
// when an X session can see it (not under Wayland), for a session that carries the desktop's
// name without running it and for programs that read the root pixmap. Never fails.
void alsoPaintRootWindow(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style);

// VELMORA_DESKTOP ("x11", "gnome", "cinnamon", "mate", "xfce") forces a backend; otherwise
// XDG_CURRENT_DESKTOP decides. A desktop that is named but not really reachable falls back to
// the root window.
std::unique_ptr<DesktopBackend> chooseDesktopBackend();

// The backend family XDG_CURRENT_DESKTOP (a ":"-separated list) asks for: "gnome", "cinnamon",
// "mate", "xfce", or "" for desktops that show the root window.
std::string desktopFamily(const std::string& currentDesktop);

// Bits per pixel of the default screen's root depth on the X display, 0 when none opens.
int x11BitsPerPixel();

} // namespace velmora::platform::desktop
