#include "platform/platform.h"
#include "platform/win32/Win32.h"

namespace velmora::platform {

int catchEndSignals()
{
    // The end of a session comes as WM_QUERYENDSESSION and WM_ENDSESSION to every top-level window.
    return -1;
}

bool isSessionEndMessage(const WindowMessage& message)
{
    // WM_ENDSESSION with FALSE: the end was called off (another program refused it).
    return message.message == WM_ENDSESSION && message.wParam != 0;
}

} // namespace velmora::platform
