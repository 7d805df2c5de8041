// Large pages for large buffers: Linux backs an advised range with 2 MiB pages when it can;
// elsewhere the hint does nothing.
#include "platform/platform.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velmora::platform {

void preferLargePages(void* buffer, std::size_t size)
{
#ifdef __linux__
    // Only whole pages inside the buffer can be advised.
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(buffer) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + size) & ~(kPage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)size;
#endif
}

} // namespace velmora::platform
