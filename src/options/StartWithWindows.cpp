#include "options/StartWithWindows.h"

#include "common/Error.h"
#include "platform/platform.h"

namespace velmora {

namespace {

// Owns an open key the way the registry wrapper does: closed when the wrapper goes.
class RegistryWrapper {
public:
    RegistryWrapper() = default;
    ~RegistryWrapper() { platform::regCloseKey(m_key); }
    RegistryWrapper(const RegistryWrapper&) = delete;
    RegistryWrapper& operator=(const RegistryWrapper&) = delete;

    // 0, or why the key could not be opened.
    std::uint32_t openKey(bool canCreate)
    {
        const auto rc = canCreate ? platform::regCreateKey(kRunKey, platform::kKeyAllAccess, m_key)
                                  : platform::regOpenKey(kRunKey, platform::kKeyAllAccess, m_key);
        if (rc != platform::kErrorSuccess)
            m_key = nullptr;
        return rc;
    }
    platform::RegKey key() const { return m_key; }

private:
    platform::RegKey m_key = nullptr;
};

} // namespace

std::string startCommandLine()
{
    // Appended, not `"\"" + path`: GCC 12 warns about that form at -O3 (a false -Wrestrict).
    const std::string path = platform::moduleFileName();
    std::string line;
    line.reserve(path.size() + 2);
    line += '"';
    line += path;
    line += '"';
    return line;
}

void setStartWithWindows(bool checked)
{
    RegistryWrapper registry;
    if (checked) {
        registry.openKey(true);
        // With no key there is nowhere to write: that is the same failure as a refused write.
        if (!registry.key() ||
            platform::regSetString(registry.key(), kRunValueName, startCommandLine()) != platform::kErrorSuccess)
            throw Error(failedToSetData(kRunValueName));
    } else {
        // Nothing to delete is no error; a registry that could not be read or changed (its lock
        // could not be taken, its file not be written) is: the program would still start at logon.
        const auto opened = registry.openKey(false);
        const auto rc = registry.key() ? platform::regDeleteValue(registry.key(), kRunValueName) : opened;
        if (rc != platform::kErrorSuccess && rc != platform::kErrorFileNotFound && rc != platform::kErrorPathNotFound)
            throw Error(failedToSetData(kRunValueName));
    }
}

} // namespace velmora
