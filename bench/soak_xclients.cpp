#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

// Clients the X server holds, those it keeps for programs that have exited included; -1 unknown.
int xClients();

int xClients()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    int count = -1;
    int eventBase = 0;
    int errorBase = 0;
    XResClient* clients = nullptr;
    if (XResQueryExtension(display, &eventBase, &errorBase) && XResQueryClients(display, &count, &clients) == Success &&
        clients)
        XFree(clients);
    XCloseDisplay(display);
    return count > 0 ? count - 1 : count; // not this connection
}
