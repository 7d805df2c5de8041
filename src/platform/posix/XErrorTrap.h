#pragma once

// The one way this program survives what Xlib reports through its process-wide handlers: a
// protocol error (whose default handler prints and exits) and a lost connection (which ends the
// process). Not for use above src/platform.

#include <X11/Xlib.h>

#include <memory>

namespace velmora::platform::posix {

// An X connection of the platform's own, closed when it goes out of scope.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// For as long as a trap lives, errors on the connections it watches are counted and a lost
// connection is recorded instead of ending the program; errors on any other connection go to the
// handler that was installed before the first trap. Traps nest (an inner one in a function that an
// outer one's code calls): each connection is counted by the innermost trap that watches it. One
// thread only, as Xlib's handlers are per process.
class XErrorTrap {
public:
    XErrorTrap();
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Counts the errors of `display` and keeps a lost connection from ending the program (the
    // connection is then useless: every later call on it does nothing). Stays set on `display`
    // after the trap ends, so close it within the trap's life.
    void watch(Display* display);
    int errorCount() const { return m_errors; }
    bool connectionLost() const { return m_connectionLost; }

    // Waits until the server has handled everything sent so far; true when none of it failed and
    // the connection still stands.
    bool syncSucceeded();

private:
    static int onError(Display* display, XErrorEvent* event);
    static int onIoError(Display* display);
    static void onIoExit(Display* display, void* trap);
    static XErrorTrap* watching(Display* display);

    XErrorTrap* m_outer = nullptr;
    Display* m_display = nullptr;
    int m_errors = 0;
    bool m_connectionLost = false;
    // What the outermost trap replaced; inner traps keep what they found (our own handlers).
    XErrorHandler m_previousError = nullptr;
    XIOErrorHandler m_previousIoError = nullptr;
};

} // namespace velmora::platform::posix
