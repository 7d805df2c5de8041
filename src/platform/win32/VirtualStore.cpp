// Where the profile functions really read and write. The system virtualises a protected
// folder's files only for 32-bit programs without a manifest; a 64-bit build gets no such help,
// so a settings file asked for beside a program in "Program Files" is redirected here the same
// way: to the user's local application data under "VirtualStore", mirroring the folder's path,
// seeded from the file beside the program on the first write.

#include "platform/platform.h"
#include "platform/win32/Win32.h"

#include <shlobj.h>

#include <string>
#include <vector>

namespace velmora::platform {

namespace {

std::string fullPath(const std::string& path)
{
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(length + 1);
    }
}

std::string folderOf(const std::string& path)
{
    const auto end = path.find_last_of("\\/");
    return end == std::string::npos ? std::string() : path.substr(0, end);
}

bool sameFolder(const std::string& a, const std::string& b)
{
    return !a.empty() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// Only a folder that exists and denies this user a new file; any other failure is reported by
// the write itself.
bool folderRefusesWrites(const std::string& folder)
{
    const std::string probe = folder + "\\velmora-" + std::to_string(GetCurrentProcessId()) + ".tmp";
    const HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
    }
    CloseHandle(h);
    return false;
}

bool makeFolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::string parent = folderOf(folder);
    if (!parent.empty() && parent.size() < folder.size() && parent.back() != ':' && !makeFolders(parent))
        return false;
    return CreateDirectoryA(folder.c_str(), nullptr) != FALSE || GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace

namespace win32 {

std::string virtualStorePath(const std::string& fileName)
{
    const std::string full = fullPath(fileName);
    // A drive path only ("C:\..."): the system does not virtualise network shares either.
    if (full.size() < 3 || full[1] != ':' || full[2] != '\\')
        return {};
    char local[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local) != S_OK)
        return {};
    return std::string(local) + "\\VirtualStore" + full.substr(2);
}

bool prepareProfileForWriting(const std::string& fileName, const std::string& fileInUse)
{
    if (fileInUse == fileName)
        return true;
    if (!makeFolders(folderOf(fileInUse)))
        return false;
    if (GetFileAttributesA(fileInUse.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    // The first write starts from the system-wide file beside the program, when there is one.
    if (GetFileAttributesA(fileName.c_str()) == INVALID_FILE_ATTRIBUTES)
        return true;
    return CopyFileA(fileName.c_str(), fileInUse.c_str(), TRUE) != FALSE;
}

} // namespace win32

std::string profileFileInUse(const std::string& fileName)
{
    const std::string folder = folderOf(fullPath(fileName));
    if (!sameFolder(folder, folderOf(fullPath(moduleFileName()))) || !folderRefusesWrites(folder))
        return fileName;
    const std::string copy = win32::virtualStorePath(fileName);
    return copy.empty() ? fileName : copy;
}

} // namespace velmora::platform
