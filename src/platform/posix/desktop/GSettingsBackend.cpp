#include "platform/posix/desktop/DesktopBackend.h"

#include "graphics/BmpRowSource.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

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
};

const SettingsLayout kGnome{
    "gnome", "org.gnome.desktop.background", "picture-uri", "picture-uri-dark", nullptr, "picture-options"};
const SettingsLayout kCinnamon{"cinnamon",       "org.cinnamon.desktop.background", "picture-uri", nullptr, nullptr,
                               "picture-options"};
const SettingsLayout kMate{"mate", "org.mate.background", nullptr, nullptr, "picture-filename", "picture-options"};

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

class GSettingsBackend final : public DesktopBackend {
public:
    explicit GSettingsBackend(const SettingsLayout& layout) : m_layout(layout) {}

    const char* name() const override { return m_layout.name; }

    bool isAvailable() override
    {
        // A session keeps its settings in dconf over the session bus. Without either, GSettings
        // would fall back to memory and the desktop would never hear of the change.
        if (!environmentHas("GSETTINGS_BACKEND") && (!environmentHas("DBUS_SESSION_BUS_ADDRESS") || !hasDconf()))
            return false;
        SchemaPtr schema = lookupSchema(m_layout.schema);
        return schema && hasPictureKeys(m_layout, schema.get());
    }

    bool apply(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style) override
    {
        if (!setSettings(path, style))
            return false;
        if (!desktopRunning())
            alsoPaintRootWindow(path, picture, style);
        return true;
    }

private:
    bool setSettings(const std::string& path, WallpaperStyle style) const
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
        const char* option = pictureOption(style);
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
