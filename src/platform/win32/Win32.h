#pragma once

// The Windows headers, included the same way by every file of the Windows platform layer.
// Not for use above src/platform.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace velmora::platform::win32 {

// The largest amount handed to one ReadFile or WriteFile call.
inline constexpr std::size_t kChunk = std::size_t(1) << 30;

inline DWORD chunkOf(std::size_t size)
{
    return static_cast<DWORD>(size < kChunk ? size : kChunk);
}

} // namespace velmora::platform::win32
