#pragma once

#include <memory>

namespace velmora {

// Lets pending messages through between the steps of a long job on the GUI thread, as a call to
// QCoreApplication::processEvents() after every step does, but a step after which nothing is
// pending costs only the check for that. Where Qt's event dispatcher iterates a GLib main context
// (Linux), the check is what the dispatcher itself would find out before deciding to sleep: the
// next timer is not yet due and none of the context's descriptors (the dispatcher's wake-up,
// which posted events and window-system events raise, and the socket notifiers) is readable.
// Elsewhere every step processes events.
class MessagePump {
public:
    MessagePump();
    ~MessagePump();
    MessagePump(const MessagePump&) = delete;
    MessagePump& operator=(const MessagePump&) = delete;

    // Processes whatever is pending, if anything is.
    void pump();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace velmora
