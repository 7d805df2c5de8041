/*
 * Stores text values under HKEY_CURRENT_USER, with each outcome returned as a Win32 error code.
 * Opening or creating a key gives the caller a heap-allocated handle, which the value functions
 * take and regCloseKey must finally release. The value functions answer a null handle with
 * ERROR_INVALID_HANDLE, while closing one does nothing.
 */
#include "platform/platform.h"
#include "platform/win32/Win32.h"

#include <limits>
#include <vector>

namespace velmora::platform {

// Callers' access masks reach the system unconverted, so a differing constant must stop the build.
static_assert(kKeyAllAccess == static_cast<std::uint32_t>(KEY_ALL_ACCESS) &&
              kKeyRead == static_cast<std::uint32_t>(KEY_READ));

struct RegistryKeyHandle {
    HKEY key;
};

namespace {

// Paths are relative to the root: a leading backslash makes RegOpenKeyExA fail on NT and later.
const char* relativeKeyPath(const std::string& subKey)
{
    // Drops one backslash at most; the result points into subKey and is valid only while that
    // string lives unchanged.
    return (!subKey.empty() && subKey.front() == '\\') ? subKey.c_str() + 1 : subKey.c_str();
}

// Allocates only on success, so after a failure key stays null as the callers set it.
std::uint32_t wrap(LONG rc, HKEY opened, RegKey& key)
{
    if (rc != ERROR_SUCCESS)
        return static_cast<std::uint32_t>(rc);
    key = new RegistryKeyHandle{opened};
    return kErrorSuccess;
}

} // namespace

std::uint32_t regOpenKey(const std::string& subKey, std::uint32_t access, RegKey& key)
{
    key = nullptr;
    HKEY opened = nullptr;
    const LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, relativeKeyPath(subKey), 0, access, &opened);
    return wrap(rc, opened, key);
}

std::uint32_t regCreateKey(const std::string& subKey, std::uint32_t access, RegKey& key)
{
    key = nullptr;
    HKEY opened = nullptr;
    DWORD disposition = 0;
    const LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, relativeKeyPath(subKey), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    access, nullptr, &opened, &disposition);
    return wrap(rc, opened, key);
}

std::uint32_t regSetString(RegKey key, const std::string& valueName, const std::string& data)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    // REG_SZ counts the terminating NUL.
    if (data.size() >= std::numeric_limits<DWORD>::max())
        return kErrorInvalidParameter;
    // "abc" is stored as 4 bytes; the size check above keeps the added 1 from wrapping to 0.
    const LONG rc = RegSetValueExA(key->key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                   static_cast<DWORD>(data.size() + 1));
    return static_cast<std::uint32_t>(rc);
}

std::uint32_t regQueryString(RegKey key, const std::string& valueName, std::string& data)
{
    data.clear();
    if (!key)
        return ERROR_INVALID_HANDLE;
    std::vector<BYTE> buffer(256);
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(buffer.size());
        const LONG rc = RegQueryValueExA(key->key, valueName.c_str(), nullptr, &type, buffer.data(), &size);
        // Here size holds the bytes needed: a 300-byte value is read again into 301.
        if (rc == ERROR_MORE_DATA) {
            // Another writer may grow the value between the calls; ask again with its new size.
            buffer.resize(static_cast<std::size_t>(size) + 1);
            continue;
        }
        if (rc != ERROR_SUCCESS)
            return static_cast<std::uint32_t>(rc);
        // REG_EXPAND_SZ text comes back with its %NAME% references unexpanded.
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return ERROR_INVALID_DATATYPE;
        // A string value need not carry its terminating NUL; take the text up to the first one.
        std::size_t length = 0;
        // Testing the bound first ends an unterminated 3-byte value at length 3 and leaves an
        // empty one at 0.
        while (length < size && buffer[length] != 0)
            ++length;
        data.assign(reinterpret_cast<const char*>(buffer.data()), length);
        return kErrorSuccess;
    }
}

std::uint32_t regDeleteValue(RegKey key, const std::string& valueName)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    return static_cast<std::uint32_t>(RegDeleteValueA(key->key, valueName.c_str()));
}

void regCloseKey(RegKey key)
{
    if (!key)
        return;
    // The system handle goes first, as it is kept only in the object deleted next; the caller's
    // pointer then dangles.
    RegCloseKey(key->key);
    delete key;
}

} // namespace velmora::platform
