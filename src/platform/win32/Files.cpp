#include "platform/platform.h"
#include "platform/win32/Win32.h"

#include <atomic>
#include <vector>

namespace velmora::platform {

namespace {

using win32::chunkOf;

HANDLE handleOf(std::intptr_t value)
{
    return reinterpret_cast<HANDLE>(value);
}

std::uint32_t lastError()
{
    const DWORD e = GetLastError();
    // A call that failed without saying why still must not read as success.
    return e == ERROR_SUCCESS ? 31 /* ERROR_GEN_FAILURE */ : static_cast<std::uint32_t>(e);
}

OVERLAPPED atOffset(std::uint64_t position)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    return at;
}

// Runs a positioned transfer and puts the file pointer back: on Windows a positioned read or
// write moves it, and the sequential calls must go on from where they stopped, as they do on
// every other system.
template <typename Transfer> std::uint32_t keepingFilePointer(HANDLE file, Transfer transfer)
{
    LARGE_INTEGER zero{};
    LARGE_INTEGER resume{};
    if (!SetFilePointerEx(file, zero, &resume, FILE_CURRENT))
        return lastError();
    const std::uint32_t rc = transfer();
    if (!SetFilePointerEx(file, resume, nullptr, FILE_BEGIN) && rc == kErrorSuccess)
        return lastError();
    return rc;
}

std::uint32_t writeAll(HANDLE file, const char* data, std::size_t size, const std::uint64_t* offset)
{
    std::uint64_t position = offset ? *offset : 0;
    while (size > 0) {
        DWORD written = 0;
        BOOL ok;
        if (offset) {
            // On a handle opened without FILE_FLAG_OVERLAPPED the offsets make this a positioned,
            // still synchronous write.
            OVERLAPPED at = atOffset(position);
            ok = WriteFile(file, data, chunkOf(size), &written, &at);
        } else {
            ok = WriteFile(file, data, chunkOf(size), &written, nullptr);
        }
        if (!ok)
            return lastError();
        if (written == 0)
            return kErrorDiskFull;
        data += written;
        size -= written;
        position += written;
    }
    return kErrorSuccess;
}

bool isDiskFile(HANDLE file)
{
    return GetFileType(file) == FILE_TYPE_DISK;
}

// The extended-length form of a path ("\\?\C:\..." or "\\?\UNC\server\share\..."), which the
// wide calls take beyond MAX_PATH; "" when the name does not convert.
std::wstring extendedPath(const std::string& path)
{
    const int size = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
    std::vector<wchar_t> full(wide.size() + MAX_PATH);
    for (;;) {
        const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return {};
        if (length < full.size()) {
            wide.assign(full.data(), length);
            break;
        }
        full.resize(static_cast<std::size_t>(length) + 1);
    }
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0)
        return wide;
    if (wide.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + wide.substr(2);
    return L"\\\\?\\" + wide;
}

// A name for the temporary file in the target's own folder, so that the final move never
// crosses volumes. It is named in the extended form: its suffix must not push a target that fits
// MAX_PATH over it. A name too long for one more suffix gives its place to a short one.
std::wstring temporaryNameFor(const std::wstring& target, unsigned attempt)
{
    static std::atomic<unsigned> counter{0};
    const std::wstring suffix = L".velmora-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(++counter) + L"-" + std::to_wstring(attempt) + L".tmp";
    const auto slash = target.find_last_of(L'\\');
    const std::size_t nameLength = slash == std::wstring::npos ? target.size() : target.size() - slash - 1;
    if (nameLength + suffix.size() > 255)
        return target.substr(0, slash + 1) + L"velmora" + suffix;
    return target + suffix;
}

} // namespace

bool fileExists(const std::string& path)
{
    const auto isFile = [](const std::string& p) {
        const DWORD attributes = GetFileAttributesA(p.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    };
    if (isFile(path))
        return true;
    // A per-user copy made for a protected program folder shows in that folder, as the system's
    // own virtualised files do.
    const std::string copy = path.empty() ? path : profileFileInUse(path);
    return copy != path && isFile(copy);
}

// ---- InputFile -------------------------------------------------------------------------------

InputFile::InputFile() : m_handle(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE))
{
}

InputFile::~InputFile()
{
    close();
}

std::uint32_t InputFile::open(const std::string& path)
{
    close();
    if (path.empty())
        return kErrorPathNotFound;
    const HANDLE file = CreateFileA(win32::readableFileInUse(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastError();
    // A pipe or a device is no file to read: a read waits for a writer that may never come, and
    // its size is unknown. Refused before the first read.
    if (!isDiskFile(file)) {
        CloseHandle(file);
        return kErrorAccessDenied;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return kErrorSuccess;
}

std::uint32_t InputFile::read(void* buffer, std::size_t size, std::size_t& bytesRead)
{
    bytesRead = 0;
    const HANDLE file = handleOf(m_handle);
    if (file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    DWORD got = 0;
    if (!ReadFile(file, buffer, chunkOf(size), &got, nullptr)) {
        // The writer of a pipe went away: that is the end of the data, as on a file.
        if (GetLastError() == ERROR_BROKEN_PIPE)
            return kErrorSuccess;
        return lastError();
    }
    bytesRead = got;
    return kErrorSuccess;
}

std::uint32_t InputFile::readAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t& bytesRead)
{
    bytesRead = 0;
    const HANDLE file = handleOf(m_handle);
    if (file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    auto* out = static_cast<char*>(buffer);
    return keepingFilePointer(file, [&]() -> std::uint32_t {
        while (bytesRead < size) {
            OVERLAPPED at = atOffset(offset + bytesRead);
            DWORD got = 0;
            if (!ReadFile(file, out + bytesRead, chunkOf(size - bytesRead), &got, &at))
                return GetLastError() == ERROR_HANDLE_EOF ? kErrorSuccess : lastError();
            if (got == 0)
                break;
            bytesRead += got;
        }
        return kErrorSuccess;
    });
}

std::int64_t InputFile::size() const
{
    const HANDLE file = handleOf(m_handle);
    LARGE_INTEGER size;
    if (file == INVALID_HANDLE_VALUE || !isDiskFile(file) || !GetFileSizeEx(file, &size))
        return -1;
    return size.QuadPart;
}

void InputFile::close()
{
    const HANDLE file = handleOf(m_handle);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    m_handle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

// ---- SafeOutputFile --------------------------------------------------------------------------

struct SafeOutputFile::Impl {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool direct = false;
    bool existed = false;
    DWORD attributes = 0;
    std::string target;
    std::wstring wideTarget; // extended-length, as the temporary file is named
    std::wstring temp;

    void discard()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        if (!temp.empty())
            DeleteFileW(temp.c_str());
        temp.clear();
    }
};

SafeOutputFile::SafeOutputFile() : m_impl(std::make_unique<Impl>())
{
}

SafeOutputFile::~SafeOutputFile()
{
    abandon();
}

std::uint32_t SafeOutputFile::create(const std::string& path)
{
    abandon();
    if (path.empty())
        return kErrorPathNotFound;
    Impl& d = *m_impl;
    d.target = path;

    // Opening the existing target for writing (without changing it) answers every question at
    // once: missing or not, read-only, held by another program, a directory, or a device.
    const HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        const std::uint32_t rc = lastError();
        if (rc != kErrorFileNotFound)
            return rc;
    } else if (GetFileType(probe) == FILE_TYPE_CHAR) {
        // A device cannot be replaced; it is written as it is.
        d.file = probe;
        d.direct = true;
        return kErrorSuccess;
    } else if (!isDiskFile(probe)) {
        // A pipe's writes wait for its reader, as long as it likes.
        CloseHandle(probe);
        return kErrorAccessDenied;
    } else {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(probe, &info) != FALSE;
        CloseHandle(probe);
        if (!known)
            return lastError();
        // An administrator's handle may get through; the attribute still means "do not write".
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            return kErrorAccessDenied;
        d.existed = true;
        d.attributes = info.dwFileAttributes;
    }

    std::uint32_t tempError = kErrorInvalidName;
    d.wideTarget = extendedPath(path);
    for (unsigned attempt = 0; attempt < 100 && !d.wideTarget.empty(); ++attempt) {
        std::wstring candidate = temporaryNameFor(d.wideTarget, attempt);
        const HANDLE file =
            CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            d.file = file;
            d.temp = std::move(candidate);
            return kErrorSuccess;
        }
        tempError = lastError();
        if (tempError != kErrorFileExists && tempError != ERROR_ALREADY_EXISTS)
            break;
    }
    if (d.existed) {
        // The folder refuses new files (or the longer name) but the file itself is writable:
        // write in place rather than fail.
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            d.file = file;
            d.direct = true;
            return kErrorSuccess;
        }
    }
    return tempError;
}

std::uint32_t SafeOutputFile::write(const void* data, std::size_t size)
{
    if (m_impl->file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    return writeAll(m_impl->file, static_cast<const char*>(data), size, nullptr);
}

std::uint32_t SafeOutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t size)
{
    const HANDLE file = m_impl->file;
    if (file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    return keepingFilePointer(file, [&] { return writeAll(file, static_cast<const char*>(data), size, &offset); });
}

std::uint32_t SafeOutputFile::commit()
{
    Impl& d = *m_impl;
    if (d.file == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    if (d.direct) {
        const bool flushed = !isDiskFile(d.file) || FlushFileBuffers(d.file);
        const std::uint32_t flushError = flushed ? kErrorSuccess : lastError();
        const bool closed = CloseHandle(d.file) != FALSE;
        const std::uint32_t closeError = closed ? kErrorSuccess : lastError();
        d.file = INVALID_HANDLE_VALUE;
        return flushError != kErrorSuccess ? flushError : closeError;
    }
    if (!FlushFileBuffers(d.file)) {
        const std::uint32_t rc = lastError();
        d.discard();
        return rc;
    }
    if (!CloseHandle(d.file)) {
        const std::uint32_t rc = lastError();
        d.file = INVALID_HANDLE_VALUE;
        d.discard();
        return rc;
    }
    d.file = INVALID_HANDLE_VALUE;

    // ReplaceFileW keeps what belongs to the old file (attributes, security, creation time).
    bool replaced = false;
    if (d.existed)
        replaced = ReplaceFileW(d.wideTarget.c_str(), d.temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                nullptr) != FALSE;
    if (!replaced) {
        if (!MoveFileExW(d.temp.c_str(), d.wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const std::uint32_t rc = lastError();
            d.discard();
            return rc;
        }
    }
    // Not every implementation of ReplaceFileW carries the attributes over (Wine does not).
    if (d.existed) {
        const DWORD now = GetFileAttributesA(d.target.c_str());
        if (now != INVALID_FILE_ATTRIBUTES && now != d.attributes)
            SetFileAttributesA(d.target.c_str(), d.attributes);
    }
    d.temp.clear();
    return kErrorSuccess;
}

void SafeOutputFile::abandon()
{
    if (m_impl)
        m_impl->discard();
    m_impl = std::make_unique<Impl>();
}

} // namespace velmora::platform
