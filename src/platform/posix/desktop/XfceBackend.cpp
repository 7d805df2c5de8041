#include "platform/posix/desktop/DesktopBackend.h"

#include "platform/BmpRowSource.h"
#include "platform/posix/SessionBus.h"

#include <gio/gio.h>

#include <compare>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::platform::desktop {

namespace {

// xfdesktop keeps one backdrop per monitor and workspace under
// /backdrop/screen0/monitor<name>/workspace<n>/ in the xfce4-desktop channel, and follows
// changes to those properties at once. Up to 4.18 it wrote them for every monitor and workspace
// when it started; 4.20 writes none until its settings dialog is used, and reads a missing one as
// its built-in default. Keys without a workspace (/backdrop/screen0/monitor0/last-image, as
// Debian's defaults name them) belong to releases before 4.12 and are read by none since.
const char* const kService = "org.xfce.Xfconf";
const char* const kObject = "/org/xfce/Xfconf";
const char* const kInterface = "org.xfce.Xfconf";
const char* const kChannel = "xfce4-desktop";
const char* const kScreen = "/backdrop/screen0/monitor";
const char* const kWorkspace = "/workspace";
const char* const kLastImage = "/last-image";
const char* const kImageStyle = "/image-style";

using posix::VariantPtr;

// xfdesktop's image-style numbers.
gint32 imageStyle(WallpaperStyle style)
{
    switch (style) {
    case WallpaperStyle::Tile:
        return 2;
    case WallpaperStyle::Stretch:
        return 3;
    case WallpaperStyle::Center:
        break;
    }
    return 1;
}

// One monitor's backdrop on one workspace, as xfdesktop names it.
struct Backdrop {
    std::string monitor;
    int workspace = 0;
    auto operator<=>(const Backdrop&) const = default;
};

std::string backdropPath(const Backdrop& backdrop)
{
    return kScreen + backdrop.monitor + kWorkspace + std::to_string(backdrop.workspace);
}

// The backdrop a ".../last-image" property belongs to, when it is one xfdesktop reads.
std::optional<Backdrop> backdropOf(const std::string& property)
{
    const std::string screen = kScreen;
    const std::string workspace = kWorkspace;
    const std::string lastImage = kLastImage;
    if (property.size() <= screen.size() + workspace.size() + lastImage.size() ||
        property.compare(0, screen.size(), screen) != 0 ||
        property.compare(property.size() - lastImage.size(), lastImage.size(), lastImage) != 0)
        return std::nullopt;
    const std::string middle = property.substr(screen.size(), property.size() - screen.size() - lastImage.size());
    const std::size_t at = middle.rfind(workspace);
    if (at == std::string::npos || at == 0 || middle.find('/') != at)
        return std::nullopt;
    const std::string number = middle.substr(at + workspace.size());
    if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return Backdrop{middle.substr(0, at), std::stoi(number)};
}

// xfconf's side of the session bus.
class Xfconf {
public:
    explicit operator bool() const { return static_cast<bool>(m_bus); }

    VariantPtr call(const char* method, GVariant* parameters, const GVariantType* replyType)
    {
        // xfconfd is started by the bus when it is not running yet.
        return m_bus.call(kService, kObject, kInterface, method, parameters, replyType, nullptr, posix::kBusDeadlineMs,
                          true);
    }

    // The backdrops that have their settings in xfconf.
    std::vector<Backdrop> backdrops()
    {
        std::vector<Backdrop> result;
        VariantPtr reply =
            call("GetAllProperties", g_variant_new("(ss)", kChannel, "/backdrop"), G_VARIANT_TYPE("(a{sv})"));
        if (!reply)
            return result;
        GVariant* properties = g_variant_get_child_value(reply.get(), 0);
        GVariantIter iter;
        g_variant_iter_init(&iter, properties);
        const gchar* name = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
            std::optional<Backdrop> backdrop = backdropOf(name);
            if (backdrop && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                result.push_back(std::move(*backdrop));
            g_variant_unref(value);
        }
        g_variant_unref(properties);
        return result;
    }

    bool set(const std::string& property, GVariant* value)
    {
        return call("SetProperty", g_variant_new("(ssv)", kChannel, property.c_str(), value), nullptr) != nullptr;
    }

private:
    posix::SessionBus m_bus;
};

// Shows `shown` on one monitor's backdrop on one workspace, creating its settings when xfdesktop
// has not written them. The style first, so the new picture is never drawn with the old placement.
bool setBackdrop(Xfconf& bus, const Backdrop& backdrop, const std::string& shown, WallpaperStyle style)
{
    const std::string path = backdropPath(backdrop);
    const bool styled = bus.set(path + kImageStyle, g_variant_new_int32(imageStyle(style)));
    return bus.set(path + kLastImage, g_variant_new_string(shown.c_str())) && styled;
}

// Every backdrop xfdesktop may show: those with settings, and each monitor of the X screen on each
// workspace the window manager announces.
std::set<Backdrop> shownBackdrops(Xfconf& bus)
{
    std::set<Backdrop> result;
    for (Backdrop& backdrop : bus.backdrops())
        result.insert(std::move(backdrop));
    const int workspaces = x11WorkspaceCount();
    for (const std::string& monitor : x11MonitorNames()) {
        if (monitor.empty() || monitor.find('/') != std::string::npos)
            continue;
        for (int workspace = 0; workspace < workspaces; ++workspace)
            result.insert(Backdrop{monitor, workspace});
    }
    return result;
}

class XfceBackend final : public DesktopBackend {
public:
    const char* name() const override { return "xfce"; }

    // The settings service answers, and xfdesktop runs or has set up its backdrops.
    bool isAvailable() override
    {
        Xfconf bus;
        return bus && (desktopRunning() || !bus.backdrops().empty());
    }

    bool apply(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style) override
    {
        Xfconf bus;
        if (!bus)
            return false;
        const std::set<Backdrop> backdrops = shownBackdrops(bus);
        if (backdrops.empty())
            return false;
        // xfconf strings are UTF-8, and xfdesktop loads nothing when the name is the one it shows.
        const std::string shown = freshNameFor(path);
        if (shown.empty())
            return false;
        // Every monitor and workspace, as the Windows desktop shows one picture everywhere.
        bool ok = true;
        for (const Backdrop& backdrop : backdrops)
            ok = setBackdrop(bus, backdrop, shown, style) && ok;
        if (!ok)
            return false;
        if (!desktopRunning())
            alsoPaintRootWindow(path, picture, style);
        return true;
    }
};

} // namespace

std::unique_ptr<DesktopBackend> makeXfceBackend()
{
    return std::make_unique<XfceBackend>();
}

} // namespace velmora::platform::desktop
