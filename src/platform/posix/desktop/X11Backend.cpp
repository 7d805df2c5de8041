#include "platform/posix/desktop/DesktopBackend.h"

#include "platform/BmpRowSource.h"
#include "platform/posix/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform::desktop {

namespace {

using posix::XErrorTrap;

using posix::DisplayPtr;

int bitsPerPixelForDepth(Display* display, int depth)
{
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    if (!formats)
        return 0;
    int bits = 0;
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    }
    XFree(formats);
    return bits;
}

// Turns 0x00RRGGBB into the pixel value of a true-colour visual.
class PixelEncoder {
public:
    bool init(const Visual* visual)
    {
        if (!visual || (visual->c_class != TrueColor && visual->c_class != DirectColor))
            return false;
        return channel(visual->red_mask, m_red) && channel(visual->green_mask, m_green) &&
               channel(visual->blue_mask, m_blue);
    }
    bool isIdentity() const
    {
        return m_red.shift == 16 && m_red.bits == 8 && m_green.shift == 8 && m_green.bits == 8 && m_blue.shift == 0 &&
               m_blue.bits == 8;
    }
    std::uint32_t operator()(std::uint32_t rgb) const
    {
        return scale(rgb >> 16, m_red) | scale(rgb >> 8, m_green) | scale(rgb, m_blue);
    }

private:
    struct Channel {
        int shift = 0;
        int bits = 0;
    };
    static bool channel(unsigned long mask, Channel& c)
    {
        if (mask == 0 || mask > 0xFFFFFFFFul)
            return false;
        const auto m = static_cast<std::uint32_t>(mask);
        c.shift = std::countr_zero(m);
        c.bits = std::popcount(m);
        // The mask must be one run of bits.
        return c.bits <= 16 && (m >> c.shift) == (std::uint32_t(1) << c.bits) - 1;
    }
    static std::uint32_t scale(std::uint32_t value, const Channel& c)
    {
        value &= 0xFF;
        const std::uint32_t v =
            c.bits <= 8 ? value >> (8 - c.bits) : (value << (c.bits - 8)) | (value >> (16 - c.bits));
        return v << c.shift;
    }
    Channel m_red, m_green, m_blue;
};

std::vector<Rect> randrMonitors(Display* display, Window root)
{
    std::vector<Rect> result;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Monitors arrived with RandR 1.5; asking an older server would be a protocol error.
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor))
        return result;
    if (major < 1 || (major == 1 && minor < 5))
        return result;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (!monitors)
        return result;
    for (int i = 0; i < count; ++i)
        result.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
    XRRFreeMonitors(monitors);
    return result;
}

// The root pixmap id a property names, or None.
Pixmap pixmapProperty(Display* display, Window root, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    Pixmap result = None;
    if (XGetWindowProperty(display, root, property, 0, 1, False, AnyPropertyType, &type, &format, &items, &remaining,
                           &data) == Success &&
        data) {
        if (type == XA_PIXMAP && format == 32 && items == 1)
            result = *reinterpret_cast<Pixmap*>(data);
        XFree(data);
    }
    return result;
}

// Names the root pixmap this program made last, so that the next change frees exactly that.
constexpr const char* kOwnPixmapProperty = "_VELMORA_ROOT_PIXMAP";

// Root properties by which desktops that draw their own background window announce it.
constexpr const char* kDesktopWindowProperties[] = {"CAJA_DESKTOP_WINDOW_ID", "NAUTILUS_DESKTOP_WINDOW_ID",
                                                    "XFCE_DESKTOP_WINDOW"};

// The bits of a resource id that are the same for every resource of one client.
std::uint32_t clientBitsMask()
{
    // Only the server's setup says how many low bits a client may use; Xlib keeps it private.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    std::uint32_t mask = 0;
    if (!xcb_connection_has_error(connection)) {
        if (const xcb_setup_t* setup = xcb_get_setup(connection))
            mask = ~setup->resource_id_mask;
    }
    xcb_disconnect(connection);
    return mask;
}

// True when some window in the tree below `window` belongs to `client` (resource ids masked).
bool clientOwnsWindowBelow(Display* display, Window window, std::uint32_t client, std::uint32_t mask, int& budget)
{
    Window rootReturn = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (--budget < 0 || !XQueryTree(display, window, &rootReturn, &parent, &children, &count))
        return true; // unknown counts as in use
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        found = (static_cast<std::uint32_t>(children[i]) & mask) == client ||
                clientOwnsWindowBelow(display, children[i], client, mask, budget);
    }
    if (children)
        XFree(children);
    return found;
}

// A root property that names a desktop window: nullopt when the root does not carry it, None
// when it does but holds no single window.
std::optional<Window> rootWindowProperty(Display* display, Window root, const char* name)
{
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, atom, 0, 1, False, AnyPropertyType, &type, &format, &items, &remaining,
                           &data) != Success) {
        if (data)
            XFree(data);
        return std::nullopt;
    }
    Window window = None;
    if (data && format == 32 && items == 1)
        window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    if (type == None)
        return std::nullopt;
    return window;
}

// The process of the client that made `resource`, as the resource extension recorded it when the
// client connected (it keeps it after a retained client has gone); 0 when unknown.
pid_t creatorProcess(Display* display, XID resource)
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase))
        return 0;
    XResClientIdSpec spec{resource, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success)
        return 0;
    pid_t pid = 0;
    for (long i = 0; i < count; ++i)
        pid = std::max<pid_t>(pid, XResGetClientPid(&values[i]));
    XResClientIdsDestroy(count, values);
    return pid;
}

// The pixmaps this process handed to the root with RetainPermanent, whose connections it closed
// itself: the resource extension names this very process as their creator, which alone cannot
// tell them from a connection this process still holds.
std::vector<Pixmap>& retainedByThisProcess()
{
    static std::vector<Pixmap> pixmaps;
    return pixmaps;
}

void forgetRetained(Pixmap pixmap)
{
    std::vector<Pixmap>& list = retainedByThisProcess();
    list.erase(std::remove(list.begin(), list.end(), pixmap), list.end());
}

void rememberRetained(Pixmap pixmap)
{
    std::vector<Pixmap>& list = retainedByThisProcess();
    forgetRetained(pixmap);
    list.push_back(pixmap);
    // Only the newest few can still be named on the root.
    if (list.size() > 8)
        list.erase(list.begin());
}

// Whether the client that created `pixmap` is certainly gone, leaving only what it kept with
// RetainPermanent, so that ending it frees exactly that: the pixmap still exists, its client has
// no window, and the resource extension names a process that has ended (or this process, for a
// connection it closed itself). A running desktop (caja) or a windowless setter that stays running
// holds its own pixmap, and ending its client would end it; so would a client that got the ids of
// our own earlier client after another setter freed that one. Another setter's pixmap also stays
// while a desktop window is named on the root; our own goes whatever a crashed desktop left there.
// (The core protocol cannot tell a connected client from a retained one.)
bool clientHasLeft(Display* display, Window root, Pixmap pixmap, bool ours)
{
    const std::uint32_t mask = clientBitsMask();
    if (mask == 0)
        return false;
    const std::uint32_t client = static_cast<std::uint32_t>(pixmap) & mask;
    if (client == (static_cast<std::uint32_t>(root) & mask))
        return false; // the server's own resources
    Window ignoredRoot = None;
    int ignoredPosition = 0;
    unsigned ignoredSize = 0;
    // An id that names nothing any more was freed by someone else; its client may be new.
    if (!XGetGeometry(display, pixmap, &ignoredRoot, &ignoredPosition, &ignoredPosition, &ignoredSize, &ignoredSize,
                      &ignoredSize, &ignoredSize))
        return false;
    int budget = 100000; // windows to look at before giving up (and keeping the pixmap)
    if (clientOwnsWindowBelow(display, root, client, mask, budget))
        return false;
    if (!ours) {
        for (const char* name : kDesktopWindowProperties)
            if (rootWindowProperty(display, root, name))
                return false;
    }
    const pid_t pid = creatorProcess(display, pixmap);
    if (pid <= 0)
        return false;
    if (pid == getpid()) {
        const std::vector<Pixmap>& retained = retainedByThisProcess();
        return ours && std::find(retained.begin(), retained.end(), pixmap) != retained.end();
    }
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// An XImage over memory we own, so a failed change cannot leak it.
class StripImage {
public:
    StripImage(Display* display, Visual* visual, int depth, int width, int rows)
    {
        m_image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(width), static_cast<unsigned>(rows), 32, 0);
        if (!m_image)
            return;
        // Pixels are written in this machine's order; XPutImage swaps them for the server if needed.
        m_image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
        m_pixels.resize(static_cast<std::size_t>(m_image->bytes_per_line) * static_cast<std::size_t>(rows));
        m_image->data = reinterpret_cast<char*>(m_pixels.data());
    }
    ~StripImage()
    {
        if (m_image) {
            m_image->data = nullptr; // ours, not Xlib's
            XDestroyImage(m_image);
        }
    }
    StripImage(const StripImage&) = delete;
    StripImage& operator=(const StripImage&) = delete;

    XImage* get() const { return m_image; }
    std::uint8_t* row(int y) { return m_pixels.data() + static_cast<std::size_t>(y) * m_image->bytes_per_line; }

private:
    XImage* m_image = nullptr;
    std::vector<std::uint8_t> m_pixels;
};

// Client memory for one strip of rows; the picture itself is never held whole.
constexpr std::size_t kStripBytes = std::size_t(2) << 20;

class X11Backend final : public DesktopBackend {
public:
    const char* name() const override { return "x11"; }

    bool isAvailable() override
    {
        XErrorTrap trap;
        DisplayPtr display(XOpenDisplay(nullptr));
        return display != nullptr;
    }

    bool apply(const std::string&, graphics::BmpRowSource& picture, WallpaperStyle style) override
    {
        const bool painted = paint(picture, style);
        setPaintedRootWindow(painted);
        return painted;
    }

private:
    static bool paint(graphics::BmpRowSource& picture, WallpaperStyle style)
    {
        XErrorTrap trap;
        // A connection of our own: its pixmap outlives it, and the next change ends exactly it.
        DisplayPtr owner(XOpenDisplay(nullptr));
        if (!owner)
            return false;
        Display* display = owner.get();
        trap.watch(display);

        const int screen = DefaultScreen(display);
        const Window root = RootWindow(display, screen);
        Visual* visual = DefaultVisual(display, screen);
        const int depth = DefaultDepth(display, screen);
        const int bitsPerPixel = bitsPerPixelForDepth(display, depth);
        PixelEncoder encode;
        if ((bitsPerPixel != 16 && bitsPerPixel != 32) || !encode.init(visual))
            return false;

        Window rootReturn = None;
        int ignoredX = 0;
        int ignoredY = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned ignoredDepth = 0;
        if (!XGetGeometry(display, root, &rootReturn, &ignoredX, &ignoredY, &width, &height, &border, &ignoredDepth) ||
            width == 0 || height == 0)
            return false;
        const Size rootSize{static_cast<int>(width), static_cast<int>(height)};
        const std::vector<Rect> areas = monitorAreas(rootSize, randrMonitors(display, root));

        const Pixmap pixmap = XCreatePixmap(display, root, width, height, static_cast<unsigned>(depth));
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        if (!gc)
            return false;
        // Everything outside the monitors and around a centred picture is black.
        XSetForeground(display, gc, encode(0));
        XFillRectangle(display, pixmap, gc, 0, 0, width, height);
        bool ok = trap.syncSucceeded() &&
                  drawAreas(display, visual, depth, bitsPerPixel, encode, pixmap, gc, areas, picture, style);
        // With RetainPermanent every resource of this connection survives; only the pixmap may.
        XFreeGC(display, gc);
        if (!ok || !trap.syncSucceeded())
            return false;

        const Atom rootPmapId = XInternAtom(display, "_XROOTPMAP_ID", False);
        const Atom esetrootPmapId = XInternAtom(display, "ESETROOT_PMAP_ID", False);
        const Atom ownPmapId = XInternAtom(display, kOwnPixmapProperty, False);
        if (rootPmapId == None || esetrootPmapId == None || ownPmapId == None)
            return false;
        const Pixmap previous = pixmapProperty(display, root, rootPmapId);
        const Pixmap previousEsetroot = pixmapProperty(display, root, esetrootPmapId);
        const Pixmap previousOwn = pixmapProperty(display, root, ownPmapId);

        XChangeProperty(display, root, rootPmapId, XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pixmap), 1);
        XChangeProperty(display, root, esetrootPmapId, XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pixmap), 1);
        XChangeProperty(display, root, ownPmapId, XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pixmap), 1);
        XSetWindowBackgroundPixmap(display, root, pixmap);
        XClearWindow(display, root);
        if (!trap.syncSucceeded())
            return false;
        XSetCloseDownMode(display, RetainPermanent);
        if (!trap.syncSucceeded())
            return false;
        rememberRetained(pixmap);

        // Freeing another client's pixmap is XKillClient, which ends that client: only a client
        // that has certainly left may go. The new picture is already in place, so a client that
        // has gone meanwhile is no failure.
        if (previousOwn != None && previousOwn != pixmap && clientHasLeft(display, root, previousOwn, true)) {
            XKillClient(display, previousOwn);
            trap.syncSucceeded();
            forgetRetained(previousOwn);
        }
        if (previous != None && previous == previousEsetroot && previous != pixmap && previous != previousOwn &&
            clientHasLeft(display, root, previous, false)) {
            XKillClient(display, previous);
            trap.syncSucceeded();
            forgetRetained(previous);
        }
        return !trap.connectionLost();
    }

    static bool drawAreas(Display* display, Visual* visual, int depth, int bitsPerPixel, const PixelEncoder& encode,
                          Pixmap pixmap, GC gc, const std::vector<Rect>& areas, graphics::BmpRowSource& picture,
                          WallpaperStyle style)
    {
        const Size pictureSize{picture.width(), picture.height()};
        if (pictureSize.width < 0 || pictureSize.height < 0)
            return false;
        std::vector<std::uint32_t> sourceRow(static_cast<std::size_t>(pictureSize.width));
        int rowInBuffer = -1;
        const std::uint32_t black = encode(0);
        const bool identity = bitsPerPixel == 32 && encode.isIdentity();

        for (const Rect& area : areas) {
            const Placement placement = placePicture(style, pictureSize, {area.width, area.height});
            std::vector<int> columns(static_cast<std::size_t>(area.width));
            for (int x = 0; x < area.width; ++x)
                columns[static_cast<std::size_t>(x)] = placement.x.source(x);

            const std::size_t rowBytes =
                static_cast<std::size_t>(area.width) * static_cast<std::size_t>(bitsPerPixel / 8);
            const int stripRows = static_cast<int>(std::clamp<std::size_t>(
                kStripBytes / std::max<std::size_t>(rowBytes, 1), 1, static_cast<std::size_t>(area.height)));
            StripImage strip(display, visual, depth, area.width, stripRows);
            if (!strip.get())
                return false;

            // Bottom to top: bitmaps are normally stored bottom row first, so the rows are read
            // in file order, which the system's read-ahead favours on a cold cache.
            for (int bottom = area.height; bottom > 0; bottom -= stripRows) {
                const int top = std::max(0, bottom - stripRows);
                const int rows = bottom - top;
                for (int r = rows - 1; r >= 0; --r) {
                    const int sy = placement.y.source(top + r);
                    if (sy >= 0 && sy != rowInBuffer) {
                        picture.readRow(sy, sourceRow.data()); // only the rows that show are read
                        rowInBuffer = sy;
                    }
                    if (bitsPerPixel == 32) {
                        auto* out = reinterpret_cast<std::uint32_t*>(strip.row(r));
                        fillRow(out, columns, sy >= 0 ? sourceRow.data() : nullptr, black,
                                [&](std::uint32_t rgb) { return identity ? rgb : encode(rgb); });
                    } else {
                        auto* out = reinterpret_cast<std::uint16_t*>(strip.row(r));
                        fillRow(out, columns, sy >= 0 ? sourceRow.data() : nullptr, static_cast<std::uint16_t>(black),
                                [&](std::uint32_t rgb) { return static_cast<std::uint16_t>(encode(rgb)); });
                    }
                }
                strip.get()->height = rows;
                XPutImage(display, pixmap, gc, strip.get(), 0, 0, area.x, area.y + top,
                          static_cast<unsigned>(area.width), static_cast<unsigned>(rows));
            }
        }
        return true;
    }

    template <typename PixelT, typename Encode>
    static void fillRow(PixelT* out, const std::vector<int>& columns, const std::uint32_t* source, PixelT black,
                        Encode&& encode)
    {
        const std::size_t n = columns.size();
        if (!source) {
            std::fill(out, out + n, black);
            return;
        }
        for (std::size_t x = 0; x < n; ++x) {
            const int sx = columns[x];
            out[x] = sx < 0 ? black : encode(source[sx]);
        }
    }
};

} // namespace

namespace {

// The display the session names in DISPLAY, watched by `trap`; null when none is named or it does
// not open (Xlib would otherwise try its default).
DisplayPtr openSessionDisplay(XErrorTrap& trap)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return {};
    DisplayPtr display(XOpenDisplay(nullptr));
    if (display)
        trap.watch(display.get());
    return display;
}

} // namespace

std::unique_ptr<DesktopBackend> makeX11Backend()
{
    return std::make_unique<X11Backend>();
}

void DesktopBackend::alsoPaintRootWindow(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style)
{
    setPaintedRootWindow(false);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || isWaylandSession())
        return;
    try {
        const bool painted = X11Backend().apply(path, picture, style);
        // Where the desktop runs, its own window shows its own wallpaper at every logon; the root
        // then holds the picture for this session's programs only.
        setPaintedRootWindow(painted && !desktopRunning());
    } catch (...) {
        // The desktop itself has the picture; the root is a courtesy.
    }
}

std::vector<std::string> rootDesktopWindowProperties()
{
    std::vector<std::string> present;
    XErrorTrap trap;
    const DisplayPtr display = openSessionDisplay(trap);
    if (!display)
        return present;
    const Window root = DefaultRootWindow(display.get());
    for (const char* property : kDesktopWindowProperties) {
        const std::optional<Window> window = rootWindowProperty(display.get(), root, property);
        // A desktop that crashed leaves its property behind, naming a window that is gone.
        XWindowAttributes attributes;
        if (window && *window != None && XGetWindowAttributes(display.get(), *window, &attributes) &&
            trap.syncSucceeded())
            present.emplace_back(property);
    }
    return present;
}

Size x11ScreenSize()
{
    XErrorTrap trap;
    const DisplayPtr display = openSessionDisplay(trap);
    if (!display)
        return {};
    const int screen = DefaultScreen(display.get());
    return {DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen)};
}

std::vector<Rect> x11MonitorAreas()
{
    XErrorTrap trap;
    const DisplayPtr display = openSessionDisplay(trap);
    if (!display)
        return {};
    const int screen = DefaultScreen(display.get());
    const Size root{DisplayWidth(display.get(), screen), DisplayHeight(display.get(), screen)};
    return monitorAreas(root, randrMonitors(display.get(), RootWindow(display.get(), screen)));
}

std::vector<std::string> x11MonitorNames()
{
    std::vector<std::string> names;
    XErrorTrap trap;
    const DisplayPtr display = openSessionDisplay(trap);
    if (!display)
        return names;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display.get(), &eventBase, &errorBase) || !XRRQueryVersion(display.get(), &major, &minor) ||
        major < 1 || (major == 1 && minor < 5))
        return names;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display.get(), DefaultRootWindow(display.get()), True, &count);
    if (!monitors)
        return names;
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(display.get(), monitors[i].name);
        if (name) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    XRRFreeMonitors(monitors);
    return names;
}

int x11WorkspaceCount()
{
    XErrorTrap trap;
    const DisplayPtr display = openSessionDisplay(trap);
    if (!display)
        return 0;
    const Atom atom = XInternAtom(display.get(), "_NET_NUMBER_OF_DESKTOPS", True);
    if (atom == None)
        return 1;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    long count = 1;
    if (XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), atom, 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &remaining, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && items == 1)
            count = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    // A window manager can announce any number; a sane bound keeps one apply from writing
    // thousands of settings.
    return count < 1 ? 1 : static_cast<int>(std::min(count, 64L));
}

int x11BitsPerPixel()
{
    XErrorTrap trap;
    DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return 0;
    trap.watch(display.get());
    const int screen = DefaultScreen(display.get());
    return bitsPerPixelForDepth(display.get(), DefaultDepth(display.get(), screen));
}

} // namespace velmora::platform::desktop
