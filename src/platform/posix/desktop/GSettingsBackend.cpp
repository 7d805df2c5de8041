#include "platform/posix/desktop/DesktopBackend.h"

#include "platform/BmpRowSource.h"
#include "platform/posix/SessionBus.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace velmora::platform::desktop {

namespace {

// Where a desktop that paints its own background keeps the picture and its placement.
struct SettingsLayout {
    const char* name;
    const char* schema;
    const char* uriKey;      // a file:// URI
    const char* darkUriKey;  // the dark style's picture, where the desktop has one
    const char* fileNameKey; // a plain file name, where the desktop stores that instead of a URI
    const char* optionsKey;
    // The desktop's "wallpaper" scales the picture to the monitor's width, so tiles are
    // composed here at the screen's size.
    bool composesTiles;
};

const SettingsLayout kGnome{
    "gnome", "org.gnome.desktop.background", "picture-uri", "picture-uri-dark", nullptr, "picture-options", true};
const SettingsLayout kCinnamon{
    "cinnamon", "org.cinnamon.desktop.background", "picture-uri", nullptr, nullptr, "picture-options", true};
const SettingsLayout kMate{"mate", "org.mate.background", nullptr, nullptr, "picture-filename", "picture-options",
                           false};

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaDeleter {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct SchemaKeyDeleter {
    void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};
struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaDeleter>;

bool environmentHas(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// dconf writes through GIO's own connection to the session bus, which has no deadline: on a bus
// that has stopped answering the change would wait there for good. (A bus that is not there at
// all fails at once, there as here.)
bool sessionBusHung()
{
    posix::SessionBus bus;
    if (bus)
        bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
                 G_VARIANT_TYPE("(s)"));
    return posix::SessionBus::hung();
}

bool hasDconf()
{
    g_vfs_get_default(); // loads GIO's modules, which register the settings backends they provide
    GIOExtensionPoint* point = g_io_extension_point_lookup("gsettings-backend");
    return point && g_io_extension_point_get_extension_by_name(point, "dconf");
}

// GSettings aborts the process on a schema or key that is not installed, so every one is
// looked up before it is touched.
SchemaPtr lookupSchema(const char* id)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    return SchemaPtr(g_settings_schema_source_lookup(source, id, TRUE));
}

bool hasStringKey(GSettingsSchema* schema, const char* name)
{
    if (!name || !g_settings_schema_has_key(schema, name))
        return false;
    std::unique_ptr<GSettingsSchemaKey, SchemaKeyDeleter> key(g_settings_schema_get_key(schema, name));
    return key && g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()), G_VARIANT_TYPE_STRING);
}

// True when the key exists, holds a string and accepts this value (an enum key checks its choices).
bool keyAccepts(GSettingsSchema* schema, const char* name, const char* value)
{
    if (!hasStringKey(schema, name))
        return false;
    std::unique_ptr<GSettingsSchemaKey, SchemaKeyDeleter> key(g_settings_schema_get_key(schema, name));
    GVariant* candidate = g_variant_ref_sink(g_variant_new_string(value));
    const bool inRange = g_settings_schema_key_range_check(key.get(), candidate);
    g_variant_unref(candidate);
    return inRange;
}

bool hasPictureKeys(const SettingsLayout& layout, GSettingsSchema* schema)
{
    const bool picture = layout.uriKey ? hasStringKey(schema, layout.uriKey) : hasStringKey(schema, layout.fileNameKey);
    return picture && hasStringKey(schema, layout.optionsKey);
}

const char* pictureOption(WallpaperStyle style)
{
    switch (style) {
    case WallpaperStyle::Tile:
        return "wallpaper";
    case WallpaperStyle::Stretch:
        return "stretched";
    case WallpaperStyle::Center:
        break;
    }
    return "centered";
}

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The whole screen as a desktop is handed it: its size and the monitors on it.
struct ScreenLayout {
    Size size;
    std::vector<Rect> monitors; // as monitorAreas() gives them
};

// Writes `picture` repeated from each monitor's top-left corner over the whole screen, black where
// no monitor is, as a 32-bit bitmap at `target` (through a temporary file, so the desktop never
// reads half of it).
bool writeTiledBitmap(graphics::BmpRowSource& picture, const ScreenLayout& layout, const std::string& target)
{
    const Size size{picture.width(), picture.height()};
    const Size screen = layout.size;
    if (size.width <= 0 || size.height <= 0 || screen.width <= 0 || screen.height <= 0)
        return false;
    std::vector<Placement> placements;
    for (const Rect& monitor : layout.monitors)
        placements.push_back(placePicture(WallpaperStyle::Tile, size, {monitor.width, monitor.height}));
    // Only the rows some monitor shows: a photo taller than every monitor is mostly cut off.
    int shownRows = 0;
    for (const Rect& monitor : layout.monitors)
        shownRows = std::max(shownRows, std::min(size.height, monitor.height));
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(shownRows));
    for (int y = 0; y < shownRows; ++y)
        picture.readRow(y, rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width));

    const std::uint32_t rowBytes = static_cast<std::uint32_t>(screen.width) * 4;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(screen.height);
    std::vector<std::uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    putLittleEndian(header, 54 + imageBytes, 4);
    putLittleEndian(header, 0, 4);
    putLittleEndian(header, 54, 4);
    putLittleEndian(header, 40, 4);
    putLittleEndian(header, static_cast<std::uint32_t>(screen.width), 4);
    putLittleEndian(header, static_cast<std::uint32_t>(screen.height), 4); // bottom row first
    putLittleEndian(header, 1, 2);
    putLittleEndian(header, 32, 2);
    for (int i = 0; i < 6; ++i)
        putLittleEndian(header, i == 1 ? imageBytes : 0, 4);

    const std::string temporary = target + ".part";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = screen.height - 1; y >= 0 && file; --y) {
        std::fill(row.begin(), row.end(), 0);
        for (std::size_t m = 0; m < layout.monitors.size(); ++m) {
            const Rect& monitor = layout.monitors[m];
            const int sourceY = placements[m].y.source(y - monitor.y);
            if (sourceY < 0)
                continue;
            const std::uint32_t* source =
                rows.data() + static_cast<std::size_t>(sourceY) * static_cast<std::size_t>(size.width);
            for (int x = monitor.x; x < monitor.x + monitor.width && x < screen.width; ++x) {
                const std::uint32_t rgb = source[placements[m].x.source(x - monitor.x)];
                std::uint8_t* out = row.data() + static_cast<std::size_t>(x) * 4;
                out[0] = static_cast<std::uint8_t>(rgb);
                out[1] = static_cast<std::uint8_t>(rgb >> 8);
                out[2] = static_cast<std::uint8_t>(rgb >> 16);
            }
        }
        file.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    file.close();
    std::error_code ec;
    if (!file) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    std::filesystem::rename(temporary, target, ec);
    return !ec;
}

// The logical monitors of Mutter's display configuration, for a GNOME session that has no X
// server to ask (Wayland without Xwayland): each the size of its current mode, divided by its
// scale where the layout is logical.
std::vector<Rect> mutterMonitors()
{
    posix::SessionBus bus;
    const posix::VariantPtr answer = bus.call(
        "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
        "GetCurrentState", nullptr, G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"));
    if (!answer)
        return {};
    GVariant* reply = answer.get();
    GVariant* monitors = g_variant_get_child_value(reply, 1);
    GVariant* logicalMonitors = g_variant_get_child_value(reply, 2);
    GVariant* properties = g_variant_get_child_value(reply, 3);
    guint32 layoutMode = 1; // logical
    g_variant_lookup(properties, "layout-mode", "u", &layoutMode);

    // The current mode's size of the monitor with this connector.
    auto modeSize = [monitors](const gchar* connector) {
        Size size;
        for (gsize i = 0; i < g_variant_n_children(monitors) && size.width == 0; ++i) {
            GVariant* monitor = g_variant_get_child_value(monitors, i);
            const gchar* name = nullptr;
            g_variant_get_child(monitor, 0, "(&s&s&s&s)", &name, nullptr, nullptr, nullptr);
            if (name && g_strcmp0(name, connector) == 0) {
                GVariant* modes = g_variant_get_child_value(monitor, 1);
                for (gsize m = 0; m < g_variant_n_children(modes); ++m) {
                    GVariant* mode = g_variant_get_child_value(modes, m);
                    gint32 width = 0;
                    gint32 height = 0;
                    g_variant_get_child(mode, 1, "i", &width);
                    g_variant_get_child(mode, 2, "i", &height);
                    GVariant* modeProperties = g_variant_get_child_value(mode, 6);
                    gboolean current = FALSE;
                    if (g_variant_lookup(modeProperties, "is-current", "b", &current) && current)
                        size = {width, height};
                    g_variant_unref(modeProperties);
                    g_variant_unref(mode);
                }
                g_variant_unref(modes);
            }
            g_variant_unref(monitor);
        }
        return size;
    };

    std::vector<Rect> result;
    for (gsize i = 0; i < g_variant_n_children(logicalMonitors); ++i) {
        GVariant* logical = g_variant_get_child_value(logicalMonitors, i);
        gint32 x = 0;
        gint32 y = 0;
        gdouble scale = 1.0;
        g_variant_get_child(logical, 0, "i", &x);
        g_variant_get_child(logical, 1, "i", &y);
        g_variant_get_child(logical, 2, "d", &scale);
        GVariant* members = g_variant_get_child_value(logical, 5);
        if (g_variant_n_children(members) > 0) {
            const gchar* connector = nullptr;
            g_variant_get_child(members, 0, "(&s&s&s&s)", &connector, nullptr, nullptr, nullptr);
            Size size = modeSize(connector);
            if (layoutMode == 1 && scale > 0) {
                size.width = static_cast<int>(size.width / scale);
                size.height = static_cast<int>(size.height / scale);
            }
            result.push_back({x, y, size.width, size.height});
        }
        g_variant_unref(members);
        g_variant_unref(logical);
    }
    g_variant_unref(properties);
    g_variant_unref(logicalMonitors);
    g_variant_unref(monitors);
    return result;
}

// The whole screen: the X root and its monitors where an X server answers, otherwise the union of
// Mutter's monitors.
ScreenLayout screenLayout()
{
    const Size x11 = x11ScreenSize();
    if (x11.width > 0 && x11.height > 0)
        return {x11, x11MonitorAreas()};
    const std::vector<Rect> monitors = mutterMonitors();
    Size size;
    for (const Rect& m : monitors) {
        size.width = std::max(size.width, m.x + m.width);
        size.height = std::max(size.height, m.y + m.height);
    }
    return {size, monitorAreas(size, monitors)};
}

class GSettingsBackend final : public DesktopBackend {
public:
    explicit GSettingsBackend(const SettingsLayout& layout) : m_layout(layout) {}

    const char* name() const override { return m_layout.name; }

    bool isAvailable() override
    {
        // A session keeps its settings in dconf over the session bus. Without either, GSettings
        // would fall back to memory and the desktop would never hear of the change.
        if (!environmentHas("GSETTINGS_BACKEND") &&
            (!environmentHas("DBUS_SESSION_BUS_ADDRESS") || !hasDconf() || sessionBusHung()))
            return false;
        SchemaPtr schema = lookupSchema(m_layout.schema);
        return schema && hasPictureKeys(m_layout, schema.get());
    }

    bool apply(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style) override
    {
        // The desktop's own "wallpaper" enlarges or shrinks the picture to each monitor's width and
        // lines the repeat up with the middle of the whole screen. Tiles composed here from each
        // monitor's corner, shown "spanned" (once over the whole screen, at its own size), look
        // as on the bare root.
        std::string shown = composedTiles(picture, style);
        const char* option = shown.empty() ? pictureOption(style) : "spanned";
        if (shown.empty())
            shown = freshNameFor(path);
        if (shown.empty() || !setSettings(shown, option))
            return false;
        if (!desktopRunning())
            alsoPaintRootWindow(path, picture, style);
        return true;
    }

private:
    // The picture tiled over the whole screen, under a fresh name; empty when the picture goes to
    // the desktop as it is.
    std::string composedTiles(graphics::BmpRowSource& picture, WallpaperStyle style)
    {
        if (style != WallpaperStyle::Tile || !m_layout.composesTiles || !acceptsOption("spanned"))
            return {};
        const ScreenLayout layout = screenLayout();
        if (layout.size.width <= 0 || layout.size.height <= 0 || layout.monitors.empty())
            return {};
        const std::string target = freshFile();
        if (target.empty() || !writeTiledBitmap(picture, layout, target))
            return {};
        return target;
    }

    bool acceptsOption(const char* option) const
    {
        SchemaPtr schema = lookupSchema(m_layout.schema);
        return schema && keyAccepts(schema.get(), m_layout.optionsKey, option);
    }

    bool setSettings(const std::string& path, const char* option) const
    {
        SchemaPtr schema = lookupSchema(m_layout.schema);
        if (!schema || !hasPictureKeys(m_layout, schema.get()))
            return false;

        std::error_code ec;
        const std::string absolute = std::filesystem::absolute(path, ec).string();
        if (ec)
            return false;
        std::unique_ptr<gchar, GFreeDeleter> uri;
        if (m_layout.uriKey) {
            GError* error = nullptr;
            uri.reset(g_filename_to_uri(absolute.c_str(), nullptr, &error));
            if (!uri) {
                g_clear_error(&error);
                return false;
            }
        }
        const char* pictureKey = m_layout.uriKey ? m_layout.uriKey : m_layout.fileNameKey;
        const char* pictureValue = m_layout.uriKey ? uri.get() : absolute.c_str();
        const char* darkKey = m_layout.darkUriKey && g_settings_schema_has_key(schema.get(), m_layout.darkUriKey)
                                  ? m_layout.darkUriKey
                                  : nullptr;
        if (!keyAccepts(schema.get(), pictureKey, pictureValue) ||
            !keyAccepts(schema.get(), m_layout.optionsKey, option) ||
            (darkKey && !keyAccepts(schema.get(), darkKey, pictureValue)))
            return false;

        std::unique_ptr<GSettings, GObjectDeleter> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
        if (!settings)
            return false;
        if (!g_settings_is_writable(settings.get(), pictureKey) ||
            !g_settings_is_writable(settings.get(), m_layout.optionsKey) ||
            (darkKey && !g_settings_is_writable(settings.get(), darkKey)))
            return false; // locked down by the administrator

        // One change, so the desktop never shows the new picture with the old placement.
        g_settings_delay(settings.get());
        bool ok = g_settings_set_string(settings.get(), pictureKey, pictureValue);
        if (darkKey)
            ok = g_settings_set_string(settings.get(), darkKey, pictureValue) && ok;
        ok = g_settings_set_string(settings.get(), m_layout.optionsKey, option) && ok;
        if (!ok) {
            g_settings_revert(settings.get());
            return false;
        }
        g_settings_apply(settings.get());
        g_settings_sync();
        return true;
    }

    const SettingsLayout& m_layout;
};

} // namespace

std::unique_ptr<DesktopBackend> makeGnomeBackend()
{
    return std::make_unique<GSettingsBackend>(kGnome);
}

std::unique_ptr<DesktopBackend> makeCinnamonBackend()
{
    return std::make_unique<GSettingsBackend>(kCinnamon);
}

std::unique_ptr<DesktopBackend> makeMateBackend()
{
    return std::make_unique<GSettingsBackend>(kMate);
}

} // namespace velmora::platform::desktop
