// Bringing a window forward at a later start's request. The request reaches the program over
// the session bus, not as an input event, so the window system has to be shown the launcher's
// permission: on X11 the time of the user's action inside the startup notification id (window
// managers with focus-stealing prevention refuse an activation older than the user's last
// action), on Wayland the xdg-activation token.
#include "platform/platform.h"

#include "platform/posix/XErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace velmora::platform {

namespace {

using posix::DisplayPtr;

// A startup notification id ends in "_TIME" and the X server time of the action that started
// the program; 0 when it carries none.
Time timeOf(const std::string& startupId)
{
    const std::size_t at = startupId.rfind("_TIME");
    if (at == std::string::npos)
        return 0;
    const char* digits = startupId.c_str() + at + 5;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits, &end, 10);
    return end != digits && *end == '\0' && value <= 0xFFFFFFFFull ? Time(value) : 0;
}

// The server's current time, read from the property-change event a zero-length append makes;
// CurrentTime when none comes (the window went away meanwhile).
Time serverTime(Display* display, Window window, const posix::XErrorTrap& trap)
{
    XSelectInput(display, window, PropertyChangeMask); // this connection's selection only
    const Atom atom = XInternAtom(display, "_VELMORA_TIME", False);
    XChangeProperty(display, window, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XSync(display, False);
    XEvent event;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (int waited = 0; waited < 500 && !trap.connectionLost(); waited += 10) {
        if (XCheckWindowEvent(display, window, PropertyChangeMask, &event) && event.xproperty.atom == atom) {
            XDeleteProperty(display, window, atom);
            return event.xproperty.time;
        }
        poll(&connection, 1, 10);
    }
    return CurrentTime;
}

bool windowManagerSupports(Display* display, Atom wanted)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) != Success ||
        !data)
        return false;
    bool found = false;
    if (format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == wanted;
    }
    XFree(data);
    return found;
}

void sendActivate(Display* display, Window window, Time time)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // from an application, with the time of the user's action
    event.xclient.data.l[1] = long(time);
    event.xclient.data.l[2] = None;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// The launcher shows a busy pointer until the started program says it is up. This start ended
// inside another process, which says it for the id in a "remove" message, sent to the root in
// 20-byte pieces.
void endStartupNotification(Display* display, const std::string& startupId)
{
    std::string message = "remove: ID=\"";
    for (const char c : startupId) {
        if (c == '"' || c == '\\')
            message += '\\';
        message += c;
    }
    message += '"';
    message += '\0';

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window root = DefaultRootWindow(display);
    const Window sender = XCreateWindow(display, root, -100, -100, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                        CWOverrideRedirect, &attributes);
    const Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
    for (std::size_t at = 0; at < message.size(); at += 20) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = sender;
        event.xclient.message_type = at == 0 ? begin : more;
        event.xclient.format = 8;
        message.copy(event.xclient.data.b, 20, at);
        XSendEvent(display, root, False, PropertyChangeMask, &event);
    }
    XDestroyWindow(display, sender);
}

void prepareX11(Window window, const ActivationRequest& request)
{
    // The window may be gone by the time a request reaches the server, and the server itself may
    // go: neither may end the program.
    posix::XErrorTrap trap;
    const DisplayPtr display(XOpenDisplay(nullptr));
    if (!display || !window)
        return;
    trap.watch(display.get());
    // A launcher that knows both protocols may hand the same id under both names.
    const std::string& id = request.startupId.empty() ? request.activationToken : request.startupId;
    Time time = timeOf(id);
    if (time == 0)
        time = serverTime(display.get(), window, trap); // a start from a terminal: the user acted just now
    if (trap.connectionLost())
        return;
    const Atom activeWindow = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
    if (windowManagerSupports(display.get(), activeWindow))
        sendActivate(display.get(), window, time);
    if (!request.startupId.empty())
        endStartupNotification(display.get(), request.startupId);
}

} // namespace

std::string missingDisplay(bool platformChosen)
{
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (platformChosen || set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY"))
        return {};
    return "DISPLAY and WAYLAND_DISPLAY are not set";
}

ActivationRequest launchActivationRequest()
{
    // Anything longer than a launcher ever makes is not a token.
    const auto read = [](const char* name) {
        const char* value = std::getenv(name);
        return value && std::strlen(value) <= 1024 ? std::string(value) : std::string();
    };
    return {read("DESKTOP_STARTUP_ID"), read("XDG_ACTIVATION_TOKEN")};
}

void prepareWindowActivation(WindowSystem system, std::uintptr_t nativeWindow, const ActivationRequest& request)
{
    switch (system) {
    case WindowSystem::X11:
        prepareX11(Window(nativeWindow), request);
        break;
    case WindowSystem::Wayland:
        // The toolkit hands this token to the compositor with its next window activation.
        if (!request.activationToken.empty())
            setenv("XDG_ACTIVATION_TOKEN", request.activationToken.c_str(), 1);
        break;
    case WindowSystem::Other:
        break;
    }
}

} // namespace velmora::platform
