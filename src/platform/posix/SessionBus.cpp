#include "platform/posix/SessionBus.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace velmora::platform::posix {

namespace {

using Clock = std::chrono::steady_clock;

// What the environment names once a hung bus is set aside: an address no library can connect to
// (an unknown transport fails at once, where no address at all would let some start a bus).
constexpr char kSetAside[] = "disabled:";

// A bus that missed a deadline is not asked again for this long: a hung bus then costs one
// wait per change, not one per call.
constexpr auto kRest = std::chrono::seconds(10);

// The one connection and the attempts to make it. Never destroyed: a connecting thread that
// never returns (a hung bus) may still hold on to it when the program ends.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    GDBusConnection* connection = nullptr;
    std::string address;              // the connection's
    std::string wanted;               // the address asked for last
    std::set<std::string> connecting; // addresses an attempt is under way for
    std::string resting;              // the address that missed a deadline...
    Clock::time_point restUntil;      // ...and until when it is left alone
};

Shared& shared()
{
    static Shared* state = new Shared;
    return *state;
}

bool restingLocked(const Shared& s, const std::string& address)
{
    return address == kSetAside || (s.resting == address && Clock::now() < s.restUntil);
}

void restLocked(Shared& s, const std::string& address)
{
    s.resting = address;
    s.restUntil = Clock::now() + kRest;
}

// Connects on a thread of its own: GIO's synchronous connect has no deadline (a bus that accepts
// and never answers holds it for good), so the caller waits for it only as long as it may.
void startConnecting(const std::string& address)
{
    Shared& s = shared();
    s.connecting.insert(address);
    std::thread([address] {
        GError* error = nullptr;
        GDBusConnection* made =
            g_dbus_connection_new_for_address_sync(address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        g_clear_error(&error);
        Shared& state = shared();
        std::lock_guard lock(state.mutex);
        state.connecting.erase(address);
        if (made && state.wanted == address && (!state.connection || state.address != address)) {
            if (state.connection)
                g_object_unref(state.connection);
            state.connection = made;
            state.address = address;
            if (state.resting == address)
                state.resting.clear(); // it answered after all
            made = nullptr;
        }
        if (made) {
            g_dbus_connection_close_sync(made, nullptr, nullptr);
            g_object_unref(made);
        }
        state.changed.notify_all();
    }).detach();
}

GDBusConnection* acquire(const std::string& address)
{
    Shared& s = shared();
    std::unique_lock lock(s.mutex);
    s.wanted = address;
    if (s.connection && (s.address != address || g_dbus_connection_is_closed(s.connection))) {
        // Another bus now, or this one went away: whoever still holds the old connection keeps it.
        g_object_unref(s.connection);
        s.connection = nullptr;
    }
    if (restingLocked(s, address))
        return nullptr;
    if (!s.connection) {
        if (!s.connecting.count(address))
            startConnecting(address);
        const auto ready = [&] { return s.connection != nullptr || !s.connecting.count(address); };
        if (!s.changed.wait_for(lock, std::chrono::milliseconds(kBusDeadlineMs), ready)) {
            restLocked(s, address);
            return nullptr;
        }
    }
    if (!s.connection || s.address != address)
        return nullptr;
    return G_DBUS_CONNECTION(g_object_ref(s.connection));
}

void missedDeadline(const std::string& address)
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    restLocked(s, address);
}

bool resting(const std::string& address)
{
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    return restingLocked(s, address);
}

// The thread served objects answer on: its own main context, run for the life of the process.
GMainContext* serviceContext()
{
    static GMainContext* context = [] {
        GMainContext* made = g_main_context_new();
        std::promise<void> running;
        std::future<void> started = running.get_future();
        std::thread([made, running = std::move(running)]() mutable {
            // GDBus hands a served object's calls to the context that was the thread's default
            // when it was registered; registrations are made on this thread (see serve()).
            g_main_context_push_thread_default(made);
            GMainLoop* loop = g_main_loop_new(made, FALSE);
            running.set_value();
            g_main_loop_run(loop);
        }).detach();
        started.wait();
        return made;
    }();
    return context;
}

// Runs `job` on the service thread and waits for it.
template <class Job> auto onServiceThread(Job job)
{
    using Result = decltype(job());
    struct Call {
        Job job;
        std::promise<Result> result;
    };
    auto* call = new Call{std::move(job), {}};
    std::future<Result> done = call->result.get_future();
    // A source of its own rather than g_main_context_invoke(), which runs the job on the calling
    // thread whenever the context happens to be free.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            c->result.set_value(c->job());
            return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<Call*>(data); });
    g_source_attach(source, serviceContext());
    g_source_unref(source);
    return done.get();
}

bool timedOut(const GError* error)
{
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
}

} // namespace

SessionBus::SessionBus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return; // never let GIO start a bus of its own
    m_address = address;
    m_connection = acquire(m_address);
}

bool SessionBus::hung()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address && resting(address);
}

void SessionBus::setAsideHungBus()
{
    if (hung())
        setenv("DBUS_SESSION_BUS_ADDRESS", kSetAside, 1);
}

SessionBus::~SessionBus()
{
    if (m_connection)
        g_object_unref(m_connection);
}

VariantPtr SessionBus::invoke(const char* service, const char* object, const char* interface, const char* method,
                              GVariant* parameters, const GVariantType* replyType, int timeoutMs, bool autoStart,
                              GError** failure)
{
    if (!m_connection || resting(m_address)) {
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        g_set_error_literal(failure, G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "no session bus");
        return nullptr;
    }
    VariantPtr reply(g_dbus_connection_call_sync(
        m_connection, service, object, interface, method, parameters, replyType,
        autoStart ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, failure));
    // The bus itself answers at once when it runs at all; a desktop that is slow is the
    // desktop's matter, not the bus's.
    if (!reply && timedOut(*failure) && std::string_view(service) == "org.freedesktop.DBus")
        missedDeadline(m_address);
    return reply;
}

VariantPtr SessionBus::call(const char* service, const char* object, const char* interface, const char* method,
                            GVariant* parameters, const GVariantType* replyType, std::string* error, int timeoutMs,
                            bool autoStart)
{
    GError* failure = nullptr;
    VariantPtr reply =
        invoke(service, object, interface, method, parameters, replyType, timeoutMs, autoStart, &failure);
    if (failure) {
        if (error)
            *error = failure->message ? failure->message : "";
        g_error_free(failure);
    }
    return reply;
}

VariantPtr SessionBus::callForError(const char* service, const char* object, const char* interface, const char* method,
                                    GVariant* parameters, const GVariantType* replyType, std::string& remoteError,
                                    int timeoutMs, std::string* remoteText)
{
    remoteError.clear();
    if (remoteText)
        remoteText->clear();
    GError* failure = nullptr;
    VariantPtr reply = invoke(service, object, interface, method, parameters, replyType, timeoutMs, false, &failure);
    if (failure) {
        if (gchar* remote = g_dbus_error_get_remote_error(failure)) {
            remoteError = remote;
            g_free(remote);
            if (remoteText && g_dbus_error_strip_remote_error(failure))
                *remoteText = failure->message;
        }
        g_error_free(failure);
    }
    return reply;
}

bool SessionBus::hasOwner(const char* name)
{
    VariantPtr reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                            g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"));
    gboolean owned = FALSE;
    if (reply)
        g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

unsigned SessionBus::processOf(const char* name)
{
    VariantPtr reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"));
    guint32 pid = 0;
    if (reply)
        g_variant_get(reply.get(), "(u)", &pid);
    return pid;
}

std::vector<std::string> SessionBus::names()
{
    std::vector<std::string> result;
    VariantPtr reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                            nullptr, G_VARIANT_TYPE("(as)"));
    if (!reply)
        return result;
    GVariantIter* iter = nullptr;
    g_variant_get(reply.get(), "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) {
        if (name[0] != ':') // unique connection names say nothing about who is running
            result.emplace_back(name);
    }
    g_variant_iter_free(iter);
    return result;
}

unsigned SessionBus::serve(const char* path, GDBusInterfaceInfo* interface, const GDBusInterfaceVTable* vtable,
                           void* data, GDestroyNotify freeData)
{
    if (!m_connection) {
        if (freeData)
            freeData(data);
        return 0;
    }
    GDBusConnection* connection = m_connection;
    return onServiceThread([=] {
        // On failure `data` stays with us: GLib versions differ on whether they free it then, and a
        // small leak in a failure that does not happen in practice beats freeing it twice.
        return static_cast<unsigned>(
            g_dbus_connection_register_object(connection, path, interface, vtable, data, freeData, nullptr));
    });
}

void SessionBus::stopServing(unsigned registration)
{
    if (m_connection && registration)
        g_dbus_connection_unregister_object(m_connection, registration);
}

void SessionBus::settle()
{
    // An idle source of the service thread runs after the calls GDBus queued there before it,
    // which it dispatches at a higher priority.
    if (m_connection)
        onServiceThread([] { return 0; });
}

void SessionBus::flush(GDBusConnection* connection, int timeoutMs)
{
    auto written = std::make_shared<std::promise<void>>();
    std::future<void> done = written->get_future();
    g_object_ref(connection);
    try {
        std::thread([connection, written] {
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            written->set_value();
        }).detach();
    } catch (...) {
        g_object_unref(connection); // no thread: what is queued goes out when it goes
        return;
    }
    done.wait_for(std::chrono::milliseconds(timeoutMs));
}

void SessionBus::flush(int timeoutMs)
{
    if (m_connection)
        flush(m_connection, timeoutMs);
}

} // namespace velmora::platform::posix
