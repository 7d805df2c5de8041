/*
 * Reads the system's steady clocks as nanoseconds, milliseconds or a 32-bit millisecond count; no
 * call keeps state for the next.
 */
#include "platform/platform.h"

#include <ctime>

namespace velmora::platform {

bool queryPerformanceCounter(std::int64_t& counter)
{
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    counter = static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    return true;
}

std::int64_t monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts); // cannot fail for this clock
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::uint32_t tickCount()
{
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0 && clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
    // The cast wraps to 0 after 4,294,967,296 ms, about 49.7 days, so measure intervals by
    // unsigned subtraction, not by comparing two counts.
    return static_cast<std::uint32_t>(ms);
}

} // namespace velmora::platform
