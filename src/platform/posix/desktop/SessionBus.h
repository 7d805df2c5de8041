#pragma once

// A private connection to the session bus for the desktops that take the wallpaper over D-Bus
// (Plasma, pcmanfm-qt). Private, because GIO's shared connection keeps the first address it saw
// for the life of the process, and closed when done.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace velmora::platform::desktop {

struct VariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    explicit operator bool() const { return m_connection != nullptr; }

    // True when some program owns `name` on the bus right now.
    bool hasOwner(const char* name);
    // The owner's process id, 0 when unknown.
    unsigned processOf(const char* name);
    // A method call; null on any failure, with the bus's error text in `error` when given.
    VariantPtr call(const char* service, const char* object, const char* interface, const char* method,
                    GVariant* parameters, const GVariantType* replyType, std::string* error = nullptr);

private:
    GDBusConnection* m_connection = nullptr;
};

} // namespace velmora::platform::desktop
