#pragma once

// The process's one connection to the session bus, shared by the one-program check and the
// desktops that take the wallpaper over D-Bus. Nothing on the bus may hold the program up: the
// connection is made within a deadline, every call has one, and a bus that missed one is left
// alone for a while, so a hung bus costs one short wait rather than one per call.
//
// Not GIO's own shared connection: that one keeps the first address it saw for the life of the
// process, and the desktop tests move the process from one private bus to the next. This one
// follows $DBUS_SESSION_BUS_ADDRESS, and is made again when the address changed or the bus
// closed it.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::platform::posix {

struct VariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// How long connecting, or any one call, may take.
inline constexpr int kBusDeadlineMs = 2000;
// A call a desktop answers only after it loaded the picture (and saved its settings): on a loaded
// machine that takes longer than the bus's own deadline. Used right after the bus answered, so
// the bus is not hung.
inline constexpr int kDesktopWorkMs = 10000;

class SessionBus {
public:
    // The connection for the bus the environment names now; empty without a bus, or when it did
    // not answer in time. Never starts a bus of its own.
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    explicit operator bool() const { return m_connection != nullptr; }

    // True while the bus the environment names is known to have missed a deadline (connecting,
    // or a call to the bus itself) and is left alone.
    static bool hung();
    // Points the process's environment at no bus once the bus it named has hung: everything
    // else in the process that would wait on it without a deadline of its own (the toolkit's
    // accessibility bridge, dconf) then fails at once instead. Call only while no other thread
    // reads the environment (before the toolkit starts).
    static void setAsideHungBus();

    // A method call with the deadline (or `timeoutMs` for a call that makes a desktop do real
    // work); null on any failure, with the bus's error text in `error` when given. `parameters`
    // is consumed. `autoStart` lets the bus start a service that is installed but not running.
    VariantPtr call(const char* service, const char* object, const char* interface, const char* method,
                    GVariant* parameters, const GVariantType* replyType, std::string* error = nullptr,
                    int timeoutMs = kBusDeadlineMs, bool autoStart = false);
    // The same, with the D-Bus error name of a refusal in `remoteError` ("" for no answer) and,
    // when asked for, the refusal's own text in `remoteText`.
    VariantPtr callForError(const char* service, const char* object, const char* interface, const char* method,
                            GVariant* parameters, const GVariantType* replyType, std::string& remoteError,
                            int timeoutMs = kBusDeadlineMs, std::string* remoteText = nullptr);

    // True when some program owns `name` on the bus right now.
    bool hasOwner(const char* name);
    // The owner's process id, 0 when unknown.
    unsigned processOf(const char* name);
    // The well-known names owned on the bus (unique ":1.n" names left out).
    std::vector<std::string> names();

    // Serves `interface` at `path`. Its method calls run on the bus's own thread, so a later
    // start is answered while the GUI thread is busy; the vtable's functions must not block and
    // must not throw. `freeData` frees `data` once the object is no longer served. 0 on failure.
    unsigned serve(const char* path, GDBusInterfaceInfo* interface, const GDBusInterfaceVTable* vtable, void* data,
                   GDestroyNotify freeData);
    void stopServing(unsigned registration);
    // Returns once the calls the bus handed to served objects so far have reached their vtable's
    // functions.
    void settle();

    // Waits at most `timeoutMs` for what was queued on `connection` to be written: answers given
    // just before the program ends reach their callers.
    static void flush(GDBusConnection* connection, int timeoutMs);
    void flush(int timeoutMs);

private:
    VariantPtr invoke(const char* service, const char* object, const char* interface, const char* method,
                      GVariant* parameters, const GVariantType* replyType, int timeoutMs, bool autoStart,
                      GError** failure);

    GDBusConnection* m_connection = nullptr;
    std::string m_address;
};

} // namespace velmora::platform::posix
