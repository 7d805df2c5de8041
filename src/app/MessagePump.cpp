#include "app/MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <climits>
#include <cstdint>
#include <vector>

#ifdef VELMORA_HAVE_GLIB
#include <glib.h>
#include <poll.h>
#endif

namespace velmora {

#ifdef VELMORA_HAVE_GLIB

struct MessagePump::Impl {
    GMainContext* context = nullptr; // null where Qt does not iterate one
    std::vector<GPollFD> sources;
    std::vector<pollfd> watched;
    std::int64_t deadline = 0; // g_get_monotonic_time() at which a timer is due
    bool quiet = false;        // nothing was pending when last looked at

    Impl()
    {
        // Qt's GLib dispatcher iterates the default context on the main thread only.
        const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (dispatcher && dispatcher->inherits("QEventDispatcherGlib") && QCoreApplication::instance() &&
            QCoreApplication::instance()->thread() == dispatcher->thread())
            context = g_main_context_default();
    }

    // Runs the first half of an iteration (prepare, query, and a check that sees no descriptor
    // ready) without dispatching anything: that tells whether a source is ready now, when the
    // next timer is due and which descriptors to watch. The next real iteration starts afresh.
    void lookAhead()
    {
        quiet = false;
        if (!g_main_context_acquire(context))
            return;
        gint priority = 0;
        const bool ready = g_main_context_prepare(context, &priority);
        gint timeout = -1;
        gint count = g_main_context_query(context, priority, &timeout, sources.data(), gint(sources.size()));
        if (count > gint(sources.size())) {
            sources.resize(std::size_t(count));
            count = g_main_context_query(context, priority, &timeout, sources.data(), count);
        }
        sources.resize(std::size_t(count));
        for (GPollFD& source : sources)
            source.revents = 0;
        const bool readyAfterCheck = g_main_context_check(context, priority, sources.data(), count);
        g_main_context_release(context);
        if (ready || readyAfterCheck || timeout == 0)
            return;
        watched.clear();
        for (const GPollFD& source : sources)
            watched.push_back(pollfd{source.fd, static_cast<short>(source.events), 0});
        deadline = timeout < 0 ? INT64_MAX : g_get_monotonic_time() + std::int64_t(timeout) * 1000;
        quiet = true;
    }

    bool stillQuiet()
    {
        if (!quiet || g_get_monotonic_time() >= deadline)
            return false;
        return poll(watched.data(), nfds_t(watched.size()), 0) == 0;
    }
};

MessagePump::MessagePump() : m_impl(std::make_unique<Impl>())
{
}

void MessagePump::pump()
{
    Impl& d = *m_impl;
    if (!d.context) {
        QCoreApplication::processEvents();
        return;
    }
    if (d.stillQuiet())
        return;
    QCoreApplication::processEvents();
    d.lookAhead();
}

#else

struct MessagePump::Impl {};

MessagePump::MessagePump() = default;

void MessagePump::pump()
{
    QCoreApplication::processEvents();
}

#endif

MessagePump::~MessagePump() = default;

} // namespace velmora
