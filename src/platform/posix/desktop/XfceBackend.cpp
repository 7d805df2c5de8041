#include "platform/posix/desktop/DesktopBackend.h"

#include "platform/BmpRowSource.h"
#include "platform/posix/desktop/FreshPicture.h"

#include <gio/gio.h>

#include <cstdlib>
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
constexpr int kCallTimeoutMs = 10000;

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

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

// A connection of our own to the session bus, closed when done: the shared one would keep the
// first address it saw for the life of the process.
class SessionBus {
public:
    SessionBus()
    {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !*address)
            return; // never let GIO start a bus of its own
        GError* error = nullptr;
        m_connection.reset(
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error));
        g_clear_error(&error);
    }
    ~SessionBus()
    {
        if (m_connection)
            g_dbus_connection_close_sync(m_connection.get(), nullptr, nullptr);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    explicit operator bool() const { return m_connection != nullptr; }

    VariantPtr call(const char* method, GVariant* parameters, const GVariantType* replyType)
    {
        GError* error = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(m_connection.get(), kService, kObject, kInterface, method,
                                                     parameters, replyType, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                     nullptr, &error));
        g_clear_error(&error);
        return reply;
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
    std::unique_ptr<GDBusConnection, GObjectDeleter> m_connection;
};

class XfceBackend final : public DesktopBackend {
public:
    const char* name() const override { return "xfce"; }

    // The settings service answers and xfdesktop has set up its backdrops.
    bool isAvailable() override
    {
        SessionBus bus;
        return bus && !bus.backdrops().empty();
    }

    bool apply(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style) override
    {
        SessionBus bus;
        if (!bus)
            return false;
        const std::vector<std::string> backdrops = bus.backdrops();
        if (backdrops.empty())
            return false;
        // xfconf strings are UTF-8, and xfdesktop loads nothing when the name is the one it shows.
        const std::string shown = desktopPictureName(path);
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
