#include "platform/platform.h"
#include "platform/win32/Win32.h"

#include <shlobj.h>

#include <cstdlib>
#include <vector>

namespace velmora::platform {

std::string windowsDirectory()
{
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const UINT length = GetWindowsDirectoryA(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) {
            // Never seen in practice; the documented default keeps later file calls meaningful.
            const char* root = std::getenv("SystemRoot");
            std::string dir = (root && *root) ? root : "C:\\Windows";
            while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/'))
                dir.pop_back();
            return dir;
        }
        // A result not smaller than the buffer is the size needed, terminating NUL included.
        if (length < buffer.size()) {
            std::string dir(buffer.data(), length);
            // Only a Windows installed at the root of a drive ends in a backslash ("C:\").
            while (!dir.empty() && dir.back() == '\\')
                dir.pop_back();
            return dir;
        }
        buffer.resize(static_cast<std::size_t>(length) + 1);
    }
}

std::string moduleFileName()
{
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A cut path fills the whole buffer (with ERROR_INSUFFICIENT_BUFFER since Vista).
        if (length < buffer.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return std::string(buffer.data(), length);
        if (buffer.size() >= 65536)
            return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace velmora::platform

namespace velmora::platform {

std::string picturesFolder()
{
    // The known folders as the ANSI calls give them; a Pictures folder the user has redirected
    // (to another drive, a share) comes back where it now is.
    for (const int folder : {CSIDL_MYPICTURES, CSIDL_PROFILE}) {
        char path[MAX_PATH] = {};
        if (SHGetFolderPathA(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK && *path) {
            const DWORD attributes = GetFileAttributesA(path);
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                return path;
        }
    }
    return {};
}

void removeStaleStartAtLogonEntries()
{
    // The system reads the Run key itself; a value naming a program that is gone does nothing.
}

} // namespace velmora::platform
