/*
 * Reads the Windows performance counter and millisecond uptime, keeping no state.
 */
#include "platform/platform.h"
#include "platform/win32/Win32.h"

namespace velmora::platform {

// On failure, counter keeps its old value.
bool queryPerformanceCounter(std::int64_t& counter)
{
    LARGE_INTEGER value;
    if (!QueryPerformanceCounter(&value))
        return false;
    counter = value.QuadPart;
    return true;
}

std::int64_t monotonicMs()
{
    return static_cast<std::int64_t>(GetTickCount64());
}

// Wraps to 0 after about 49.7 days of uptime.
std::uint32_t tickCount()
{
    return GetTickCount();
}

} // namespace velmora::platform
