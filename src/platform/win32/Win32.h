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
#include <string>

namespace velmora::platform::win32 {

// The largest amount handed to one ReadFile or WriteFile call.
inline constexpr std::size_t kChunk = std::size_t(1) << 30;

inline DWORD chunkOf(std::size_t size)
{
    return static_cast<DWORD>(size < kChunk ? size : kChunk);
}

// The per-user copy under the local application data's VirtualStore that stands for a file in a
// protected program folder ("" for a path not on a drive), and its creation from the file beside
// the program before the first write to it.
std::string virtualStorePath(const std::string& fileName);
bool prepareProfileForWriting(const std::string& fileName, const std::string& fileInUse);
// The VirtualStore folder that mirrors `folder` when it is one whose files are redirected (the
// program's folder, the Windows directory), else "".
std::string virtualStoreFolderFor(const std::string& folder);
// What reading `path` opens: its per-user copy when the file is redirected and the copy is there,
// else the path itself.
std::string readableFileInUse(const std::string& path);

} // namespace velmora::platform::win32
