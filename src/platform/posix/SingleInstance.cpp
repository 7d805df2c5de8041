// One program per user session on Linux: the application ID as a name on the session bus. The
// copy that owns it answers org.freedesktop.Application, the interface desktop launchers speak;
// a later start calls its Activate with the launcher's startup notification and ends.
#include "platform/platform.h"

#include "common/Dispatch.h"
#include "platform/posix/SessionBus.h"

#include <gio/gio.h>

#include <deque>
#include <memory>
#include <mutex>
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
// Besides the launchers' interface, one of the program's own for what a verb prints back (a
// query): ActivateAction answers nothing but success or an error.
constexpr char kQueryInterface[] = "io.github.velmora.CommandLine";
constexpr char kIntrospection[] = "<node><interface name='org.freedesktop.Application'>"
                                  "<method name='Activate'><arg type='a{sv}' direction='in'/></method>"
                                  "<method name='Open'><arg type='as' direction='in'/>"
                                  "<arg type='a{sv}' direction='in'/></method>"
                                  "<method name='ActivateAction'><arg type='s' direction='in'/>"
                                  "<arg type='av' direction='in'/><arg type='a{sv}' direction='in'/></method>"
                                  "</interface>"
                                  "<interface name='io.github.velmora.CommandLine'>"
                                  "<method name='Query'><arg type='s' name='verb' direction='in'/>"
                                  "<arg type='a{sv}' name='platform_data' direction='in'/>"
                                  "<arg type='ay' name='output' direction='out'/></method>"
                                  "</interface></node>";
// The error a verb that failed answers with; its message is the error box's text.
constexpr char kFailed[] = "io.github.velmora.CommandLine.Error.Failed";
// The answer to a request the program never carried out (it ended, or dropped it): the caller
// learns at once that nothing happened, as when a program leaves the bus without answering.
constexpr char kDropped[] = "org.freedesktop.DBus.Error.NoReply";
// The deadline in the platform data: the caller's, in milliseconds of CLOCK_MONOTONIC (int64).
constexpr char kDeadlineKey[] = "velmora-deadline";
// How long the program's end waits for its last answers to be written to the bus.
constexpr int kFlushMs = 1000;
// A later start's wait for the window to come forward, after the request's deadline.
constexpr int kActivationGraceMs = 2000;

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
    ActivationRequest request{stringEntry(platformData, "desktop-startup-id"),
                              stringEntry(platformData, "activation-token")};
    if (GVariant* deadline = g_variant_lookup_value(platformData, kDeadlineKey, G_VARIANT_TYPE_INT64)) {
        request.deadlineMs = g_variant_get_int64(deadline);
        g_variant_unref(deadline);
    }
    return request;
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
    if (request.deadlineMs != 0)
        g_variant_builder_add(&builder, "{sv}", kDeadlineKey, g_variant_new_int64(request.deadlineMs));
    return g_variant_builder_end(&builder);
}

// A request's call, answered once (from any thread): by the program, or, when the program never
// does (it ended first, or the request was dropped), at once with the bus's NoReply error, which
// tells the caller that nothing was carried out.
class PendingCall {
public:
    enum class Kind { Unit, Query };

    PendingCall(GDBusMethodInvocation* invocation, Kind kind) : m_invocation(invocation), m_kind(kind) {}
    ~PendingCall()
    {
        if (!m_invocation)
            return;
        GDBusConnection* connection = g_dbus_method_invocation_get_connection(m_invocation);
        g_object_ref(connection);
        g_dbus_method_invocation_return_dbus_error(m_invocation, kDropped, "Velmora ended before it carried this out");
        posix::SessionBus::flush(connection, kFlushMs);
        g_object_unref(connection);
    }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    void answer(const Answer& answer)
    {
        GDBusMethodInvocation* invocation = std::exchange(m_invocation, nullptr);
        if (!invocation)
            return;
        // A bus error's text must be UTF-8: bytes that are not (a file name in another encoding)
        // are replaced there. Output travels as bytes, unchanged.
        if (!answer.done) {
            gchar* text = g_utf8_make_valid(answer.text.c_str(), gssize(answer.text.size()));
            g_dbus_method_invocation_return_dbus_error(invocation, kFailed, text);
            g_free(text);
        } else if (m_kind == Kind::Query) {
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, answer.text.data(), answer.text.size(), 1);
            g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(&bytes, 1));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

private:
    GDBusMethodInvocation* m_invocation;
    Kind m_kind;
};

// Where requests wait for their handler. Filled on the bus's thread, handed on from whichever
// thread sets a handler; one lock keeps them in the order they arrived and each delivered once.
struct Inbox {
    struct Entry {
        std::optional<Command> command; // a verb; none: a start that wants the window forward
        ActivationRequest request;
        SingleInstance::Reply reply;
    };

    std::mutex mutex;
    SingleInstance::ActivationHandler activationHandler;
    SingleInstance::CommandHandler commandHandler;
    std::deque<Entry> waiting;

    void arrive(Entry entry)
    {
        std::lock_guard lock(mutex);
        waiting.push_back(std::move(entry));
        deliverLocked();
    }

    void deliverLocked()
    {
        while (!waiting.empty() && (waiting.front().command ? bool(commandHandler) : bool(activationHandler))) {
            Entry entry = std::move(waiting.front());
            waiting.pop_front();
            // The handlers only pass the request on. Whatever they throw (out of memory) must not
            // unwind into GLib: the reply is dropped with it, which tells the caller.
            try {
                if (entry.command)
                    commandHandler(*entry.command, std::move(entry.reply));
                else
                    activationHandler(entry.request, std::move(entry.reply));
            } catch (...) {
            }
        }
    }

    // From now on nothing is delivered; what waits is dropped, its callers told.
    void close()
    {
        std::deque<Entry> dropped;
        {
            std::lock_guard lock(mutex);
            activationHandler = nullptr;
            commandHandler = nullptr;
            dropped.swap(waiting);
        }
    }
};

// Called on the bus's own thread, never waiting for the GUI thread: a program busy with a change
// still takes a later start's request at once, and the request waits in line for the GUI thread.
// The caller's answer comes when the request was carried out.
void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer data)
{
    const std::string_view name(method);
    const bool query = name == "Query";
    const bool verb = query || name == "ActivateAction";
    try {
        Inbox::Entry entry;
        // ActivateAction (s, av, a{sv}), Query (s, a{sv}); Activate (a{sv}), Open (as, a{sv}): the
        // program opens no files, it comes forward.
        GVariant* platformData = g_variant_get_child_value(parameters, query || name == "Open" ? 1 : verb ? 2 : 0);
        entry.request = requestFrom(platformData);
        g_variant_unref(platformData);
        if (verb) {
            Command command;
            command.query = query;
            gsize length = 0;
            GVariant* action = g_variant_get_child_value(parameters, 0);
            const gchar* text = g_variant_get_string(action, &length);
            command.action.assign(text, length);
            g_variant_unref(action);
            command.activation = entry.request;
            entry.command = std::move(command);
        }
        if (pastDeadline(entry.request)) {
            g_dbus_method_invocation_return_dbus_error(invocation, kFailed, kTooLate);
            return;
        }
        auto call =
            std::make_shared<PendingCall>(invocation, query ? PendingCall::Kind::Query : PendingCall::Kind::Unit);
        invocation = nullptr; // the call answers it now
        entry.reply = [call](const Answer& answer) { call->answer(answer); };
        (*static_cast<std::shared_ptr<Inbox>*>(data))->arrive(std::move(entry));
    } catch (...) {
        // Out of memory: said to the caller, never thrown through GLib.
        if (invocation)
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NoMemory",
                                                       "Out of memory");
    }
}

} // namespace

struct SingleInstance::Impl {
    std::string busName;
    std::string objectPath;
    std::unique_ptr<posix::SessionBus> bus;
    GDBusNodeInfo* introspection = nullptr;
    unsigned registration = 0;
    unsigned queryRegistration = 0;
    bool owner = false;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();

    ~Impl()
    {
        if (owner) {
            // The connection is the process's and stays open: the name goes back by asking.
            bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                      g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(u)"));
        }
        // What the bus handed over while the name was this copy's reaches the inbox, and is dropped
        // there with whatever waits: each caller is told at once, and tries again with the name free.
        if (bus && *bus && registration)
            bus->settle();
        inbox->close();
        stopServing();
        if (bus)
            bus->flush(kFlushMs);
        if (introspection)
            g_dbus_node_info_unref(introspection);
    }

    // Serves the interface before the name is taken, so a later start that finds the name can
    // always reach it.
    bool serve()
    {
        bus = std::make_unique<posix::SessionBus>();
        if (!*bus)
            return false;
        introspection = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (!introspection)
            return false;
        static const GDBusInterfaceVTable vtable = {&methodCall, nullptr, nullptr, {}};
        const auto freeInbox = [](gpointer data) { delete static_cast<std::shared_ptr<Inbox>*>(data); };
        registration = bus->serve(objectPath.c_str(), g_dbus_node_info_lookup_interface(introspection, kInterface),
                                  &vtable, new std::shared_ptr<Inbox>(inbox), freeInbox);
        queryRegistration =
            bus->serve(objectPath.c_str(), g_dbus_node_info_lookup_interface(introspection, kQueryInterface), &vtable,
                       new std::shared_ptr<Inbox>(inbox), freeInbox);
        return registration != 0 && queryRegistration != 0;
    }

    void stopServing()
    {
        if (registration)
            bus->stopServing(registration);
        if (queryRegistration)
            bus->stopServing(queryRegistration);
        registration = 0;
        queryRegistration = 0;
    }

    std::optional<guint32> requestName()
    {
        posix::VariantPtr reply =
            bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      g_variant_new("(su)", busName.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"));
        if (!reply)
            return std::nullopt;
        guint32 answer = 0;
        g_variant_get(reply.get(), "(u)", &answer);
        return answer;
    }

    enum class HandOver { Answered, NoOwner, Silent };

    // A refusal that says no copy took the request: none owns the name, or the one that did ended
    // (or dropped the request) without carrying it out, and the name is free again.
    static bool ownerGone(const std::string& refusal)
    {
        return refusal == "org.freedesktop.DBus.Error.ServiceUnknown" ||
               refusal == "org.freedesktop.DBus.Error.NameHasNoOwner" || refusal == kDropped;
    }

    HandOver handOver(ActivationRequest request, int timeoutMs)
    {
        request.deadlineMs = monotonicMs() + timeoutMs;
        std::string refusal;
        posix::VariantPtr reply = bus->callForError(busName.c_str(), objectPath.c_str(), kInterface, "Activate",
                                                    g_variant_new("(@a{sv})", platformDataOf(request)),
                                                    G_VARIANT_TYPE_UNIT, refusal, timeoutMs + kActivationGraceMs);
        // A copy that took the request and met an error shows it itself.
        if (reply || refusal == kFailed)
            return HandOver::Answered;
        return ownerGone(refusal) ? HandOver::NoOwner : HandOver::Silent;
    }

    // Hands a verb over: Answered with the verb's answer (its output, or its error), NoOwner, or
    // Silent when the copy did not answer within the verb's deadline.
    static HandOver handCommand(posix::SessionBus& bus, const std::string& busName, const std::string& objectPath,
                                Command command, Answer& answer)
    {
        command.activation.deadlineMs = monotonicMs() + kCommandDeadlineMs;
        GVariant* parameters =
            command.query ? g_variant_new("(s@a{sv})", command.action.c_str(), platformDataOf(command.activation))
                          : g_variant_new("(s@av@a{sv})", command.action.c_str(),
                                          g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                                          platformDataOf(command.activation));
        std::string refusal, refusalText;
        posix::VariantPtr reply =
            bus.callForError(busName.c_str(), objectPath.c_str(), command.query ? kQueryInterface : kInterface,
                             command.query ? "Query" : "ActivateAction", parameters,
                             command.query ? G_VARIANT_TYPE("(ay)") : G_VARIANT_TYPE_UNIT, refusal,
                             kCommandDeadlineMs + kCommandWorkMs, &refusalText);
        if (reply) {
            answer.done = true;
            answer.text.clear();
            if (command.query) {
                GVariant* bytes = g_variant_get_child_value(reply.get(), 0);
                gsize size = 0;
                const void* data = g_variant_get_fixed_array(bytes, &size, 1);
                answer.text.assign(static_cast<const char*>(data), size);
                g_variant_unref(bytes);
            }
            return HandOver::Answered;
        }
        // Without the bus's starting of services, a name nobody owns is "NameHasNoOwner".
        if (ownerGone(refusal))
            return HandOver::NoOwner;
        if (refusal == kFailed) {
            answer.done = false;
            answer.text = refusalText;
            return HandOver::Answered;
        }
        return HandOver::Silent;
    }

    // Takes the name, or hands over to the copy that holds it; `handOver` says how that went.
    template <class HandOverTo> Role claim(HandOverTo&& handOver)
    {
        // Without a session bus, or with one that does not answer in time, there is no session to
        // share: the program runs as it always did. A hung bus is set aside for the whole process
        // here, before the toolkit starts and would wait on it for good.
        if (!serve()) {
            posix::SessionBus::setAsideHungBus();
            return Role::First;
        }
        // The copy that owns the name may end between the two calls; the name is then free again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::optional<guint32> answer = requestName();
            if (!answer)
                posix::SessionBus::setAsideHungBus();
            if (!answer || *answer == kPrimaryOwner || *answer == kAlreadyOwner) {
                // Only the claim that took the name gives it back (another in this process shares it).
                owner = answer && *answer == kPrimaryOwner;
                return Role::First;
            }
            const HandOver result = handOver();
            if (result != HandOver::NoOwner) {
                stopServing();
                return result == HandOver::Answered ? Role::HandedOver : Role::Unanswered;
            }
        }
        stopServing();
        return Role::Unanswered;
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
    return d.claim([&] { return d.handOver(request, timeoutMs); });
}

SingleInstance::Role SingleInstance::claim(const Command& command, Answer& answer, int)
{
    Impl& d = *m_impl;
    return d.claim([&] { return Impl::handCommand(*d.bus, d.busName, d.objectPath, command, answer); });
}

SingleInstance::Role SingleInstance::send(const Command& command, Answer& answer, int)
{
    Impl& d = *m_impl;
    posix::SessionBus bus;
    if (!bus)
        return Role::NotRunning;
    switch (Impl::handCommand(bus, d.busName, d.objectPath, command, answer)) {
    case Impl::HandOver::Answered:
        return Role::HandedOver;
    case Impl::HandOver::NoOwner:
        return Role::NotRunning;
    default:
        return Role::Unanswered;
    }
}

void SingleInstance::setCommandHandler(CommandHandler handler)
{
    Inbox& inbox = *m_impl->inbox;
    std::lock_guard lock(inbox.mutex);
    inbox.commandHandler = std::move(handler);
    inbox.deliverLocked();
}

void SingleInstance::setActivationHandler(ActivationHandler handler)
{
    Inbox& inbox = *m_impl->inbox;
    std::lock_guard lock(inbox.mutex);
    inbox.activationHandler = std::move(handler);
    inbox.deliverLocked();
}

void attachStartingConsole()
{
}

} // namespace velmora::platform
