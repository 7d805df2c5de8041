/*
 * Holds one bus connection for the object's lifetime and sends blocking method calls over it. The
 * constructor connects, and a failure there shows only as a null m_connection. hasOwner and
 * processOf ask the bus daemon itself through call, which checks that pointer first, so without a
 * bus they answer false and 0.
 */
#include "platform/posix/desktop/SessionBus.h"

#include <cstdlib>

namespace velmora::platform::desktop {

namespace {

// Long enough for a busy desktop on a loaded machine; a desktop that does not answer in this
// time is treated as not there.
constexpr int kCallTimeoutMs = 15000;

} // namespace

SessionBus::SessionBus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return; // never let GIO start a bus of its own
    GError* error = nullptr;
    // The message bus flag makes GIO send the Hello that a bus daemon expects before any other
    // message.
    m_connection =
        g_dbus_connection_new_for_address_sync(address,
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, &error);
    g_clear_error(&error);
}

SessionBus::~SessionBus()
{
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
}

VariantPtr SessionBus::call(const char* service, const char* object, const char* interface, const char* method,
                            GVariant* parameters, const GVariantType* replyType, std::string* error)
{
    if (!m_connection) {
        // g_variant_new returns a floating reference that the call below would consume; sinking
        // and dropping it here frees the parameters instead of leaking them.
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        if (error)
            *error = "no session bus";
        return nullptr;
    }
    GError* failure = nullptr;
    // With NO_AUTO_START a call to a service that isn't running fails rather than launching it. A
    // reply of another type than replyType also counts as failure.
    VariantPtr reply(g_dbus_connection_call_sync(m_connection, service, object, interface, method, parameters,
                                                 replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                                 &failure));
    if (failure) {
        if (error)
            *error = failure->message ? failure->message : "";
        g_error_free(failure);
    }
    return reply;
}

bool SessionBus::hasOwner(const char* name)
{
    VariantPtr reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                            g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
    // "b" writes a gboolean, which is int-sized, so a C++ bool would be overrun.
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

unsigned SessionBus::processOf(const char* name)
{
    VariantPtr reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"));
    // A name without an owner brings an error reply, which leaves this at 0.
    guint32 pid = 0;
    if (reply)
        g_variant_get(reply.get(), "(u)", &pid);
    return pid;
}

} // namespace velmora::platform::desktop
