#include "platform/posix/XErrorTrap.h"

namespace velmora::platform::posix {

namespace {

XErrorTrap* g_innermost = nullptr;
// The handlers in place before the outermost trap: where everything not ours goes.
XErrorHandler g_outsideError = nullptr;
XIOErrorHandler g_outsideIoError = nullptr;

} // namespace

XErrorTrap::XErrorTrap() : m_outer(g_innermost)
{
    m_previousError = XSetErrorHandler(&onError);
    m_previousIoError = XSetIOErrorHandler(&onIoError);
    // An inner trap finds our own handlers installed; chaining to them would call itself.
    if (!m_outer) {
        g_outsideError = m_previousError;
        g_outsideIoError = m_previousIoError;
    }
    g_innermost = this;
}

XErrorTrap::~XErrorTrap()
{
    XSetErrorHandler(m_previousError);
    XSetIOErrorHandler(m_previousIoError);
    g_innermost = m_outer;
    if (!m_outer) {
        g_outsideError = nullptr;
        g_outsideIoError = nullptr;
    }
}

void XErrorTrap::watch(Display* display)
{
    m_display = display;
    if (display)
        XSetIOErrorExitHandler(display, &onIoExit, this);
}

bool XErrorTrap::syncSucceeded()
{
    if (m_connectionLost || !m_display)
        return false;
    const int before = m_errors;
    XSync(m_display, False);
    return m_errors == before && !m_connectionLost;
}

XErrorTrap* XErrorTrap::watching(Display* display)
{
    for (XErrorTrap* trap = g_innermost; trap; trap = trap->m_outer) {
        if (trap->m_display == display)
            return trap;
    }
    return nullptr;
}

int XErrorTrap::onError(Display* display, XErrorEvent* event)
{
    if (XErrorTrap* trap = watching(display)) {
        ++trap->m_errors;
        return 0;
    }
    // Xlib's own default prints the error and ends the program: another part of the program that
    // left it in place wants exactly that for its connections.
    if (g_outsideError && g_outsideError != &onError)
        return g_outsideError(display, event);
    return 0;
}

int XErrorTrap::onIoError(Display* display)
{
    if (watching(display))
        return 0; // the connection's exit handler follows and records it
    if (g_outsideIoError && g_outsideIoError != &onIoError)
        return g_outsideIoError(display);
    return 0;
}

void XErrorTrap::onIoExit(Display* display, void* data)
{
    // The trap that watched this connection may have ended and been replaced by another one;
    // only a living trap is written to.
    for (XErrorTrap* trap = g_innermost; trap; trap = trap->m_outer) {
        if (trap == data && trap->m_display == display) {
            trap->m_connectionLost = true;
            return;
        }
    }
    if (XErrorTrap* trap = watching(display))
        trap->m_connectionLost = true;
}

} // namespace velmora::platform::posix
