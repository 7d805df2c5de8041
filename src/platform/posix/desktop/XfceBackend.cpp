#include "platform/posix/desktop/DesktopBackend.h"

#include "platform/BmpRowSource.h"
#include "platform/posix/SessionBus.h"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::platform::desktop {

namespace {

// xfdesktop keeps one backdrop per monitor and workspace under
// /backdrop/screen0/monitor<name>/workspace<n>/ in the xfce4-desktop channel, and follows
// changes to those properties at once.
const char* const kService = "org.xfce.Xfconf";
const char* const kObject = "/org/xfce/Xfconf";
const char* const kInterface = "org.xfce.Xfconf";
const char* const kChannel = "xfce4-desktop";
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

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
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

    // The backdrop property prefixes (".../workspaceN") xfdesktop has written, one per monitor
    // and workspace.
    std::vector<std::string> backdrops()
    {
        std::vector<std::string> result;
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
            const std::string property = name;
            if (endsWith(property, kLastImage) && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                result.push_back(property.substr(0, property.size() - std::string(kLastImage).size()));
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

class XfceBackend final : public DesktopBackend {
public:
    const char* name() const override { return "xfce"; }

    // The settings service answers and xfdesktop has set up its backdrops.
    bool isAvailable() override
    {
        Xfconf bus;
        return bus && !bus.backdrops().empty();
    }

    bool apply(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style) override
    {
        Xfconf bus;
        if (!bus)
            return false;
        const std::vector<std::string> backdrops = bus.backdrops();
        if (backdrops.empty())
            return false;
        // xfconf strings are UTF-8, and xfdesktop loads nothing when the name is the one it shows.
        const std::string shown = freshNameFor(path);
        if (shown.empty())
            return false;
        // Every monitor and workspace, as the Windows desktop shows one picture everywhere. The
        // style first, so the new picture is never drawn with the old placement.
        bool ok = true;
        for (const std::string& backdrop : backdrops) {
            ok = bus.set(backdrop + kImageStyle, g_variant_new_int32(imageStyle(style))) && ok;
            ok = bus.set(backdrop + kLastImage, g_variant_new_string(shown.c_str())) && ok;
        }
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
