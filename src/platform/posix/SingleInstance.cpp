// One program per user session on Linux: the application ID as a name on the session bus. The
// copy that owns it answers org.freedesktop.Application, the interface desktop launchers speak;
// a later start calls its Activate with the launcher's startup notification and ends.
#include "platform/platform.h"

#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

namespace velmora::platform {

namespace {

// RequestName's flag and answers (the bus's own numbers).
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// A token travels into X client messages and the environment; anything longer than a launcher
// ever makes is not one.
constexpr gsize kLongestToken = 1024;

constexpr char kInterface[] = "org.freedesktop.Application";
constexpr char kIntrospection[] = "<node><interface name='org.freedesktop.Application'>"
                                  "<method name='Activate'><arg type='a{sv}' direction='in'/></method>"
                                  "<method name='Open'><arg type='as' direction='in'/>"
                                  "<arg type='a{sv}' direction='in'/></method>"
                                  "<method name='ActivateAction'><arg type='s' direction='in'/>"
                                  "<arg type='av' direction='in'/><arg type='a{sv}' direction='in'/></method>"
                                  "</interface></node>";

// "io.github.velmora.Velmora" is served at "/io/github/velmora/Velmora"; a "-", allowed in a bus
// name but not in a path, becomes "_".
std::string objectPathOf(const std::string& applicationId)
{
    std::string path = "/" + applicationId;
    for (char& c : path) {
        if (c == '.')
            c = '/';
        else if (c == '-')
            c = '_';
    }
    return path;
}

std::string stringEntry(GVariant* platformData, const char* key)
{
    GVariant* value = g_variant_lookup_value(platformData, key, G_VARIANT_TYPE_STRING);
    if (!value)
        return {};
    gsize length = 0;
    const gchar* text = g_variant_get_string(value, &length);
    std::string result = length <= kLongestToken ? std::string(text, length) : std::string();
    g_variant_unref(value);
    return result;
}

ActivationRequest requestFrom(GVariant* platformData)
{
    return {stringEntry(platformData, "desktop-startup-id"), stringEntry(platformData, "activation-token")};
}

GVariant* platformDataOf(const ActivationRequest& request)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (!request.startupId.empty())
        g_variant_builder_add(&builder, "{sv}", "desktop-startup-id", g_variant_new_string(request.startupId.c_str()));
    if (!request.activationToken.empty())
        g_variant_builder_add(&builder, "{sv}", "activation-token",
                              g_variant_new_string(request.activationToken.c_str()));
    return g_variant_builder_end(&builder);
}

} // namespace

struct SingleInstance::Impl {
    std::string busName;
    std::string objectPath;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* introspection = nullptr;
    guint registration = 0;
    ActivationHandler handler;
    std::optional<ActivationRequest> pending;

    ~Impl()
    {
        // Closing gives the name back to the bus at once.
        if (connection)
            disconnect();
        if (introspection)
            g_dbus_node_info_unref(introspection);
    }

    void deliver(ActivationRequest request)
    {
        if (handler)
            handler(request);
        else
            pending = std::move(request);
    }

    // Called from the default main context, which the GUI thread's event loop runs.
    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        const std::string_view name(method);
        if (name == "ActivateAction") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                       "This program has no actions");
            return;
        }
        // Activate (a{sv}) or Open (as, a{sv}): the program opens no files, it comes forward.
        GVariant* platformData = g_variant_get_child_value(parameters, name == "Open" ? 1 : 0);
        ActivationRequest request = requestFrom(platformData);
        g_variant_unref(platformData);
        // Answer first: the later start is waiting to end.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        self->deliver(std::move(request));
    }

    bool connect()
    {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !*address)
            return false; // never let GIO start a bus of its own
        // A private connection: the shared one keeps the first address it saw for the process.
        connection =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        return connection != nullptr;
    }

    // Serves the interface before the name is taken, so a later start that finds the name can
    // always reach it.
    bool serve()
    {
        introspection = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (!introspection)
            return false;
        static const GDBusInterfaceVTable vtable = {&Impl::methodCall, nullptr, nullptr, {}};
        registration = g_dbus_connection_register_object(connection, objectPath.c_str(),
                                                         g_dbus_node_info_lookup_interface(introspection, kInterface),
                                                         &vtable, this, nullptr, nullptr);
        return registration != 0;
    }

    std::optional<guint32> requestName()
    {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", busName.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, nullptr);
        if (!reply)
            return std::nullopt;
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        return answer;
    }

    enum class HandOver { Answered, NoOwner, Silent };

    HandOver handOver(const ActivationRequest& request, int timeoutMs)
    {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_sync(connection, busName.c_str(), objectPath.c_str(), kInterface, "Activate",
                                        g_variant_new("(@a{sv})", platformDataOf(request)), G_VARIANT_TYPE_UNIT,
                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
        if (reply) {
            g_variant_unref(reply);
            return HandOver::Answered;
        }
        gchar* remote = error ? g_dbus_error_get_remote_error(error) : nullptr;
        const bool noOwner = remote && std::string_view(remote) == "org.freedesktop.DBus.Error.ServiceUnknown";
        g_free(remote);
        g_clear_error(&error);
        return noOwner ? HandOver::NoOwner : HandOver::Silent;
    }

    void disconnect()
    {
        if (registration)
            g_dbus_connection_unregister_object(connection, registration);
        registration = 0;
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        connection = nullptr;
    }
};

SingleInstance::SingleInstance(std::string applicationId) : m_impl(std::make_unique<Impl>())
{
    m_impl->objectPath = objectPathOf(applicationId);
    m_impl->busName = std::move(applicationId);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim(const ActivationRequest& request, int timeoutMs)
{
    Impl& d = *m_impl;
    // Without a session bus there is no session to share: the program runs as it always did.
    if (!d.connect() || !d.serve())
        return Role::First;
    // The copy that owns the name may end between the two calls; the name is then free again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<guint32> answer = d.requestName();
        if (!answer || *answer == kPrimaryOwner || *answer == kAlreadyOwner)
            return Role::First;
        const Impl::HandOver result = d.handOver(request, timeoutMs);
        if (result != Impl::HandOver::NoOwner) {
            d.disconnect();
            return result == Impl::HandOver::Answered ? Role::HandedOver : Role::Unanswered;
        }
    }
    d.disconnect();
    return Role::Unanswered;
}

void SingleInstance::setActivationHandler(ActivationHandler handler)
{
    m_impl->handler = std::move(handler);
    if (m_impl->handler && m_impl->pending) {
        const ActivationRequest request = std::move(*m_impl->pending);
        m_impl->pending.reset();
        m_impl->handler(request);
    }
}

} // namespace velmora::platform
