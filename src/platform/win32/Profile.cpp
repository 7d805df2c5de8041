#include "platform/platform.h"
#include "platform/win32/Win32.h"

#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

namespace velmora::platform {

std::string getProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                             const std::string& fileName, std::size_t bufferSize)
{
    if (bufferSize == 0)
        return {};
    if (bufferSize > std::numeric_limits<DWORD>::max())
        bufferSize = std::numeric_limits<DWORD>::max();
    std::vector<char> buffer(bufferSize);
    // Until the per-user copy is first written, the file beside the program is what there is.
    std::string inUse = profileFileInUse(fileName);
    if (inUse != fileName && GetFileAttributesA(inUse.c_str()) == INVALID_FILE_ATTRIBUTES)
        inUse = fileName;
    const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), inUse.c_str());
    return std::string(buffer.data(), length < buffer.size() ? length : buffer.size() - 1);
}

bool writeProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& fileName)
{
    // The system writes a line break as it is, so such a value would add lines (and keys) of its
    // own to the file; a NUL would silently cut the text short.
    for (const std::string* part : {&section, &key, &value}) {
        if (part->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    const std::string inUse = profileFileInUse(fileName);
    if (!win32::prepareProfileForWriting(fileName, inUse))
        return false;
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), inUse.c_str()) != FALSE;
}

struct ProfileWriteLock::Held {};
ProfileWriteLock::ProfileWriteLock() = default;
ProfileWriteLock::~ProfileWriteLock() = default;

bool flushProfile(const std::string& fileName)
{
    // Returns 0 on Windows by design; that is no failure.
    return WritePrivateProfileStringA(nullptr, nullptr, nullptr, profileFileInUse(fileName).c_str()) != FALSE;
}

} // namespace velmora::platform
