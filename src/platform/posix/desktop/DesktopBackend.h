#pragma once

// The ways a wallpaper reaches a running Linux desktop. Each backend says whether it can reach
// the desktop right now; chooseDesktopBackend() is the only place that decides which one runs.

#include <memory>
#include <string>
#include <vector>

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

    // Set when the desktop was seen running (not only named by the session): its own window then
    // covers the root, so painting the root shows nothing and only disturbs the desktop.
    void setDesktopRunning(bool running) { m_desktopRunning = running; }
    bool desktopRunning() const { return m_desktopRunning; }

    // Whether the last apply made the X root window this session's wallpaper (the bare root, or a
    // desktop the session is named after that does not run), which it forgets when the session
    // ends.
    bool paintedRootWindow() const { return m_paintedRootWindow; }

    // After an apply: when it took, the files of this backend that its desktop no longer names
    // go. When it failed, a picture composed for the change goes; a link stays, as the desktop
    // may have been handed it part of the way (some of XFCE's backdrops, pcmanfm-qt before its
    // settings file was written), and goes with the next change that takes.
    void settlePictures(bool applied);

protected:
    void setPaintedRootWindow(bool painted) { m_paintedRootWindow = painted; }
    // Desktops keep a picture they loaded under its file name: a link to `path` under a name this
    // desktop was never given, in this backend's own folder (see FreshPicture.h); empty on failure.
    std::string freshNameFor(const std::string& path);
    // A fresh path there for a picture composed for the desktop; empty on failure.
    std::string freshFile();
    // A fresh link made elsewhere, settled the same way.
    void handedOut(const std::string& link) { m_handedOut.push_back({link, false}); }
    // For backends whose desktop paints over the root: also puts the picture on the X root window
    // when an X session can see it (not under Wayland), for a session that carries the desktop's
    // name without running it and for programs that read the root pixmap. Never fails.
    void alsoPaintRootWindow(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style);

private:
    bool m_desktopRunning = false;
    bool m_paintedRootWindow = false;
    struct Handed {
        std::string name;
        bool composed; // a picture made for the desktop, not a link
    };
    std::vector<Handed> m_handedOut; // fresh names made for this change, the one shown last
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

// What is running in the session, as far as the choice of desktop needs to know.
struct DesktopFacts {
    std::vector<std::string> busNames;       // names owned on the session bus
    std::vector<std::string> rootProperties; // desktop-window properties on the X root naming a live window
    std::string currentDesktop;              // XDG_CURRENT_DESKTOP
    bool swaySocket = false;                 // SWAYSOCK is set
};

struct DesktopChoice {
    std::string family;   // "gnome", "cinnamon", "mate", "xfce", "kde", "lxqt", "sway"; "" for the bare root
    bool running = false; // seen running (bus name, root property, socket), not only named
    friend bool operator==(const DesktopChoice&, const DesktopChoice&) = default;
};

// The one rule: the bus names the shells own, then the desktop windows on the root, then sway's
// socket, then XDG_CURRENT_DESKTOP, and otherwise the bare root window.
DesktopChoice chooseDesktop(const DesktopFacts& facts);

// Looks at the session: the bus names, the root window's properties, the environment.
DesktopFacts probeDesktop();

// VELMORA_DESKTOP ("x11", "gnome", "cinnamon", "mate", "xfce") forces a backend; otherwise
// chooseDesktop() decides over probeDesktop(). A desktop without a backend here, or one that is
// not really reachable, falls back to the root window on an X session; on a Wayland session the
// root (of Xwayland) shows nothing, and there is no backend (null).
std::unique_ptr<DesktopBackend> chooseDesktopBackend();

// WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says "wayland".
bool isWaylandSession();

// The backend family XDG_CURRENT_DESKTOP (a ":"-separated list) asks for: "gnome", "cinnamon",
// "mate", "xfce", "kde", "lxqt", "sway", or "" for desktops that show the root window.
std::string desktopFamily(const std::string& currentDesktop);

// Names owned on the session bus ($DBUS_SESSION_BUS_ADDRESS); empty without a bus or GIO.
// pcmanfm-qt's name counts only while it draws the desktop: as a plain file manager it owns it too.
std::vector<std::string> sessionBusNames();

// Whether the pcmanfm-qt process `pid` (0: not known) draws the desktop: started with
// "--desktop", or showing a desktop window on the X display.
bool pcmanfmDrawsDesktop(unsigned pid);
// The command line process `pid` was started with (/proc/PID/cmdline); empty when unknown.
std::vector<std::string> processArguments(unsigned pid);
// The desktop-window properties (CAJA_DESKTOP_WINDOW_ID, NAUTILUS_DESKTOP_WINDOW_ID,
// XFCE_DESKTOP_WINDOW) present on the X root and naming a window that exists.
std::vector<std::string> rootDesktopWindowProperties();

// The X root window's size (the whole screen over all monitors), zero when no display opens.
Size x11ScreenSize();

// The X screen's monitors as monitorAreas() gives them (the whole root when RandR names none);
// empty when no display opens.
std::vector<Rect> x11MonitorAreas();

// Bits per pixel of the default screen's root depth on the X display, 0 when none opens.
int x11BitsPerPixel();

} // namespace velmora::platform::desktop
