#include "platform/posix/desktop/DesktopBackend.h"

#include "graphics/BmpRowSource.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace velmora::platform::desktop {

namespace {

const char* const kSchema = "org.gnome.desktop.background";
const char* const kPictureUri = "picture-uri";
const char* const kPictureUriDark = "picture-uri-dark"; // since GNOME 42; older schemas lack it
const char* const kPictureOptions = "picture-options";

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

// GSettings aborts the process on a schema or key that is not installed, so every one is
// looked up before it is touched.
SchemaPtr lookupSchema()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    return SchemaPtr(g_settings_schema_source_lookup(source, kSchema, TRUE));
}

// True when the key exists, is a string and accepts this value (an enum key checks its choices).
bool keyAccepts(GSettingsSchema* schema, const char* name, const char* value)
{
    if (!g_settings_schema_has_key(schema, name))
        return false;
    std::unique_ptr<GSettingsSchemaKey, SchemaKeyDeleter> key(g_settings_schema_get_key(schema, name));
    if (!key || !g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()), G_VARIANT_TYPE_STRING))
        return false;
    GVariant* candidate = g_variant_ref_sink(g_variant_new_string(value));
    const bool inRange = g_settings_schema_key_range_check(key.get(), candidate);
    g_variant_unref(candidate);
    return inRange;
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

bool isWaylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return environmentHas("WAYLAND_DISPLAY") || (type && std::string(type) == "wayland");
}

bool hasDconf()
{
    g_vfs_get_default(); // loads GIO's modules, which register the settings backends they provide
    GIOExtensionPoint* point = g_io_extension_point_lookup("gsettings-backend");
    return point && g_io_extension_point_get_extension_by_name(point, "dconf");
}

class GnomeBackend final : public DesktopBackend {
public:
    const char* name() const override { return "gnome"; }

    bool isAvailable() override
    {
        // A session keeps its settings in dconf over the session bus. Without either, GSettings
        // would fall back to memory and the desktop would never hear of the change.
        if (!environmentHas("GSETTINGS_BACKEND") && (!environmentHas("DBUS_SESSION_BUS_ADDRESS") || !hasDconf()))
            return false;
        SchemaPtr schema = lookupSchema();
        return schema && g_settings_schema_has_key(schema.get(), kPictureUri)
            && g_settings_schema_has_key(schema.get(), kPictureOptions);
    }

    bool apply(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style) override
    {
        if (!setSettings(path, style))
            return false;
        // The desktop window covers the root, but a plain X session that only carries a GNOME
        // name, and programs that read the root pixmap (transparent terminals), still need it.
        // Under Wayland no one sees the X root, so the work is skipped.
        if (!isWaylandSession() && environmentHas("DISPLAY")) {
            try {
                m_rootWindow->apply(path, picture, style);
            } catch (...) {
                // The desktop itself has the picture; the root is a courtesy.
            }
        }
        return true;
    }

private:
    static bool setSettings(const std::string& path, WallpaperStyle style)
    {
        SchemaPtr schema = lookupSchema();
        if (!schema)
            return false;

        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (ec)
            return false;
        GError* error = nullptr;
        std::unique_ptr<gchar, GFreeDeleter> uri(g_filename_to_uri(absolute.c_str(), nullptr, &error));
        if (!uri) {
            g_clear_error(&error);
            return false;
        }
        const char* option = pictureOption(style);
        const bool hasDark = g_settings_schema_has_key(schema.get(), kPictureUriDark);
        if (!keyAccepts(schema.get(), kPictureUri, uri.get()) || !keyAccepts(schema.get(), kPictureOptions, option)
            || (hasDark && !keyAccepts(schema.get(), kPictureUriDark, uri.get())))
            return false;

        std::unique_ptr<GSettings, GObjectDeleter> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
        if (!settings)
            return false;
        if (!g_settings_is_writable(settings.get(), kPictureUri) || !g_settings_is_writable(settings.get(), kPictureOptions)
            || (hasDark && !g_settings_is_writable(settings.get(), kPictureUriDark)))
            return false; // locked down by the administrator

        // One change, so the desktop never shows the new picture with the old placement.
        g_settings_delay(settings.get());
        bool ok = g_settings_set_string(settings.get(), kPictureUri, uri.get());
        if (hasDark)
            ok = g_settings_set_string(settings.get(), kPictureUriDark, uri.get()) && ok;
        ok = g_settings_set_string(settings.get(), kPictureOptions, option) && ok;
        if (!ok) {
            g_settings_revert(settings.get());
            return false;
        }
        g_settings_apply(settings.get());
        g_settings_sync();
        return true;
    }

    std::unique_ptr<DesktopBackend> m_rootWindow = makeX11Backend();
};

} // namespace

std::unique_ptr<DesktopBackend> makeGnomeBackend()
{
    return std::make_unique<GnomeBackend>();
}

} // namespace velmora::platform::desktop
