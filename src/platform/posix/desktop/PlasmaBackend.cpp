// KDE Plasma: the shell's own scripting interface sets the picture on every desktop containment.

#include "platform/posix/desktop/DesktopBackend.h"

#include "platform/BmpRowSource.h"
#include "platform/posix/SessionBus.h"

#include <gio/gio.h>

#include <cstdio>
#include <memory>
#include <string>

namespace velmora::platform::desktop {

namespace {

using posix::kDesktopWorkMs;
using posix::SessionBus;

const char* const kService = "org.kde.plasmashell";
const char* const kObject = "/PlasmaShell";
const char* const kInterface = "org.kde.PlasmaShell";

// The image wallpaper's FillMode numbers (Qt's Image.fillMode).
int fillMode(WallpaperStyle style)
{
    switch (style) {
    case WallpaperStyle::Tile:
        return 3;
    case WallpaperStyle::Stretch:
        return 0;
    case WallpaperStyle::Center:
        break;
    }
    return 6;
}

// A JavaScript string literal that stands for `text` whatever it holds: everything but a few
// plain characters is written as a \u escape, so no path can end the literal or the script.
std::string scriptString(const std::string& text)
{
    std::string literal = "\"";
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
            c == '_' || c == '-' || c == '%' || c == ':') {
            literal += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            literal += escape;
        }
    }
    return literal + "\"";
}

// Plasma keeps the picture by its address and does not read a file again when the address is
// the one it already shows: the address is a fresh one each time (FreshPicture.h).
std::string wallpaperScript(const std::string& uri, int mode)
{
    return "var uri = " + scriptString(uri) +
           ";\n"
           "var all = desktops();\n"
           "if (all.length === 0) throw new Error('no desktop');\n"
           "for (var i = 0; i < all.length; ++i) {\n"
           "    var d = all[i];\n"
           "    d.wallpaperPlugin = 'org.kde.image';\n"
           "    d.currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];\n"
           "    d.writeConfig('FillMode', " +
           std::to_string(mode) +
           ");\n"
           "    d.writeConfig('Image', uri);\n"
           "}\n";
}

class PlasmaBackend final : public DesktopBackend {
public:
    const char* name() const override { return "kde"; }

    bool isAvailable() override
    {
        SessionBus bus;
        return bus && bus.hasOwner(kService);
    }

    bool apply(const std::string& path, graphics::BmpRowSource& picture, WallpaperStyle style) override
    {
        // Plasma turns the address into text and loads nothing from a name that is not UTF-8.
        const std::string shown = freshNameFor(path);
        if (shown.empty())
            return false;
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(shown.c_str(), nullptr, &error);
        g_clear_error(&error);
        if (!uri)
            return false;
        const std::string script = wallpaperScript(uri, fillMode(style));
        g_free(uri);
        SessionBus bus;
        if (!bus)
            return false;
        // A script that fails (no desktop, the shell's configuration locked) answers with an error.
        if (!bus.call(kService, kObject, kInterface, "evaluateScript", g_variant_new("(s)", script.c_str()),
                      G_VARIANT_TYPE("(s)"), nullptr, kDesktopWorkMs))
            return false;
        alsoPaintRootWindow(path, picture, style);
        return true;
    }
};

} // namespace

std::unique_ptr<DesktopBackend> makePlasmaBackend()
{
    return std::make_unique<PlasmaBackend>();
}

} // namespace velmora::platform::desktop
