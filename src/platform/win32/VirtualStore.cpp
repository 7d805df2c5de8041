// Where the program really reads and writes a file of its own that sits in a folder the user may
// not write. The system virtualises a protected folder's files only for 32-bit programs without a
// manifest; a 64-bit build with a manifest gets no such help, so a settings file asked for beside
// a program in "Program Files", and the converted wallpaper asked for in the Windows directory,
// are redirected here the same way: to the user's local application data under "VirtualStore",
// mirroring the folder's path, the settings seeded from the file beside the program on the first
// write. Paths are compared and mirrored by what they finally name, so that a junction, a
// substituted drive or a short 8.3 name reaches the same copy as the plain path.

#include "platform/platform.h"
#include "platform/win32/Win32.h"

#include <shlobj.h>

#include <optional>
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

std::string nameOf(const std::string& path)
{
    const auto end = path.find_last_of("\\/");
    return end == std::string::npos ? path : path.substr(end + 1);
}

bool samePath(const std::string& a, const std::string& b)
{
    return !a.empty() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

// A path on a drive ("C:\..."): neither a share nor a device, which the system never virtualises.
bool onDrive(const std::string& full)
{
    return full.size() >= 3 && full[1] == ':' && full[2] == '\\';
}

// The path the system finally reaches for an existing file or folder, in the program's code page;
// nothing when it cannot be opened or its name has no exact form in that code page.
std::optional<std::string> finalPathOfExisting(const std::string& path)
{
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<wchar_t> wide(MAX_PATH + 1);
    DWORD length = 0;
    for (;;) {
        length = GetFinalPathNameByHandleW(h, wide.data(), static_cast<DWORD>(wide.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length < wide.size())
            break;
        wide.resize(static_cast<std::size_t>(length) + 1);
    }
    CloseHandle(h);
    if (length == 0)
        return std::nullopt;
    std::wstring text(wide.data(), length);
    if (text.rfind(L"\\\\?\\UNC\\", 0) == 0)
        text = L"\\\\" + text.substr(8);
    else if (text.rfind(L"\\\\?\\", 0) == 0)
        text = text.substr(4);
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy)
        return std::nullopt;
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, &lossy);
    return narrow;
}

// The key a path is compared and mirrored by: the file's final path when it exists, else its
// folder's final path and its name, else its full path.
std::string finalPath(const std::string& path)
{
    const std::string full = fullPath(path);
    if (!onDrive(full))
        return full;
    if (auto existing = finalPathOfExisting(full))
        return *existing;
    if (auto folder = finalPathOfExisting(folderOf(full)))
        return *folder + "\\" + nameOf(full);
    return full;
}

// The two folders whose files are redirected, each taken once: neither moves while the program runs.
const std::string& programFolder()
{
    static const std::string folder = folderOf(finalPath(moduleFileName()));
    return folder;
}

const std::string& windowsFolder()
{
    static const std::string folder = finalPath(windowsDirectory());
    return folder;
}

bool redirectedFolder(const std::string& finalFolder)
{
    return samePath(finalFolder, programFolder()) || samePath(finalFolder, windowsFolder());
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

// The file is there and this user may not replace it: another user's file, or a folder in its
// place. A file the user marked read-only is the user's own word, reported by the write as always.
bool fileRefusesWrites(const std::string& file)
{
    const DWORD attributes = GetFileAttributesA(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return true;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return false;
    const HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED;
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

std::string mirrorOf(const std::string& finalKey)
{
    if (!onDrive(finalKey))
        return {};
    char local[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local) != S_OK)
        return {};
    return std::string(local) + "\\VirtualStore" + finalKey.substr(2);
}

} // namespace

namespace win32 {

std::string virtualStorePath(const std::string& fileName)
{
    return mirrorOf(finalPath(fileName));
}

std::string virtualStoreFolderFor(const std::string& folder)
{
    const std::string key = finalPath(folder);
    return redirectedFolder(key) ? mirrorOf(key) : std::string();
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
    const DWORD beside = GetFileAttributesA(fileName.c_str());
    if (beside == INVALID_FILE_ATTRIBUTES || (beside & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    return CopyFileA(fileName.c_str(), fileInUse.c_str(), TRUE) != FALSE;
}

std::string readableFileInUse(const std::string& path)
{
    // Devices, pipes and shares are never redirected: no handle is opened on them here.
    if (!onDrive(fullPath(path)))
        return path;
    const std::string copy = profileFileInUse(path);
    if (copy == path)
        return path;
    const DWORD attributes = GetFileAttributesA(copy.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? copy : path;
}

} // namespace win32

std::string profileFileInUse(const std::string& fileName)
{
    const std::string key = finalPath(fileName);
    if (!onDrive(key) || !redirectedFolder(folderOf(key)))
        return fileName;
    if (!folderRefusesWrites(folderOf(key)) && !fileRefusesWrites(key))
        return fileName;
    const std::string copy = mirrorOf(key);
    return copy.empty() ? fileName : copy;
}

std::string fileForWriting(const std::string& path)
{
    const std::string inUse = profileFileInUse(path);
    if (inUse != path)
        makeFolders(folderOf(inUse));
    return inUse;
}

} // namespace velmora::platform
