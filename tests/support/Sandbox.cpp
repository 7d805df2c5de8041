/*
 * Gives a test a fresh folder under the system's temporary directory, points the environment at
 * it, and undoes both on destruction. Each change of a variable goes through setEnv, which records
 * the old value in m_saved before putEnv writes the new one, and the destructor replays that list.
 * Code under test sees the folder only if it reads the environment after the constructor has run.
 */
#include "support/Sandbox.h"

#include "platform/platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace velmora::test {

namespace {
// Marks "was not set" in m_saved, so that a variable that was set but empty stays distinct from
// one that was absent.
const char* const kUnset = "\x01";

void putEnv(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name.c_str(), value == kUnset ? "" : value.c_str());
#else
    if (value == kUnset)
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
#endif
}
} // namespace

Sandbox::Sandbox()
{
    static int counter = 0;
    const fs::path base = fs::temp_directory_path() / "velmora-test";
    fs::create_directories(base);
    for (;;) {
        // create_directory returns false for a name that already exists, so a leftover folder only
        // costs another round: if the name ending in "-1" is taken, the next ends in "-2".
        fs::path candidate = base / (std::to_string(std::rand()) + "-" + std::to_string(++counter));
        if (fs::create_directory(candidate)) {
            m_root = candidate.generic_string();
            break;
        }
    }
    fs::create_directories(windowsDir());
    setEnv("XDG_DATA_HOME", path("data"));
    setEnv("XDG_CONFIG_HOME", path("config"));
    setEnv("HOME", path("home"));
    setEnv("WINDIR", windowsDir());
    // The desktop call must never reach the developer's own session from a test.
    setEnv("VELMORA_DESKTOP", "x11");
}

Sandbox::~Sandbox()
{
    // Newest first, because a name can be saved twice: HOME holds the original from the
    // constructor and the sandbox path from a later setEnv, and the original must be written last.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
        putEnv(it->first, it->second);
    std::error_code ec;
    // A test may have taken rights away, and remove_all cannot empty a folder it may not read or
    // write. The root comes first because the iterator has to open it.
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& entry : fs::recursive_directory_iterator(m_root, fs::directory_options::skip_permission_denied, ec))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_root, ec);
}

void Sandbox::setEnv(const std::string& name, const std::string& value)
{
    const char* old = std::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::string(old) : std::string(kUnset));
    putEnv(name, value);
}

void Sandbox::unsetEnv(const std::string& name)
{
    setEnv(name, kUnset);
}

std::string Sandbox::writeFile(const std::string& relative, const std::string& contents) const
{
    const fs::path full = path(relative);
    fs::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out)
        throw std::runtime_error("cannot write " + full.string());
    return full.generic_string();
}

std::string Sandbox::readFile(const std::string& fullPath)
{
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream in(fullPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string desktopValue(const std::string& name)
{
    platform::RegKey key = nullptr;
    if (platform::regOpenKey("Control Panel\\Desktop", platform::kKeyAllAccess, key) != 0)
        return "<no key>";
    std::string data;
    const auto rc = platform::regQueryString(key, name, data);
    platform::regCloseKey(key);
    return rc == 0 ? data : "<none>";
}

} // namespace velmora::test
