// The names owned on the session bus, which tell which desktop shell is running.

#include "platform/posix/desktop/DesktopBackend.h"

#include <gio/gio.h>

#include <cstdlib>

namespace velmora::platform::desktop {

std::vector<std::string> sessionBusNames()
{
    std::vector<std::string> names;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return names; // never let GIO start a bus of its own
    GError* error = nullptr;
    // A connection of our own, closed when done: the shared one would keep the first address it saw.
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address,
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    g_clear_error(&error);
    if (!connection)
        return names;
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_clear_error(&error);
    if (reply) {
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(as)", &iter);
        const gchar* name = nullptr;
        while (g_variant_iter_next(iter, "&s", &name)) {
            if (name[0] != ':') // unique connection names say nothing about who is running
                names.emplace_back(name);
        }
        g_variant_iter_free(iter);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return names;
}

} // namespace velmora::platform::desktop
