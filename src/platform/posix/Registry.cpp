// The current user's registry hive, kept as one text file in the registry editor's REGEDIT4
// format under the XDG data home. Every call reads the file afresh under a shared lock and
// every change rewrites it atomically under an exclusive lock, so two running copies never
// lose each other's values and a crash leaves the old or the new file, never a torn one.

#include "common/Text.h"
#include "platform/platform.h"
#include "platform/posix/Posix.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora::platform {

struct RegistryKeyHandle {
    std::string path; // normalised, without the root
};

namespace {

constexpr const char* kRoot = "HKEY_CURRENT_USER";
constexpr std::size_t kMaxHiveBytes = std::size_t(64) << 20;
constexpr std::uint32_t kErrorKeyDeleted = 1018;
constexpr std::uint32_t kErrorBadKey = 1010;

struct Value {
    std::string name; // "" for the default value (@)
    bool isString = true;
    std::string data; // the string, or the raw text after "=" for other types
};

struct Key {
    std::string path;
    std::vector<Value> values;
};

struct Hive {
    std::vector<Key> keys;
};

std::string normaliseKeyPath(const std::string& subKey)
{
    std::size_t begin = 0;
    while (begin < subKey.size() && subKey[begin] == '\\')
        ++begin;
    std::size_t end = subKey.size();
    while (end > begin && subKey[end - 1] == '\\')
        --end;
    return subKey.substr(begin, end - begin);
}

bool validKeyPath(const std::string& path)
{
    if (path.find("\\\\") != std::string::npos)
        return false;
    return std::none_of(path.begin(), path.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0' || c == ']'; });
}

std::string folder()
{
    return posix::dataHome() + "/velmora/registry";
}

std::string hivePath()
{
    return folder() + "/" + kRoot + ".reg";
}

Key* findKey(Hive& hive, const std::string& path)
{
    for (auto& key : hive.keys)
        if (equalsIgnoringCase(key.path, path))
            return &key;
    return nullptr;
}

// A key exists when it was written or when a key below it was.
bool keyExists(const Hive& hive, const std::string& path)
{
    if (path.empty())
        return true;
    const std::string wanted = asciiLowered(path);
    for (const auto& key : hive.keys) {
        const std::string have = asciiLowered(key.path);
        if (have == wanted ||
            (have.size() > wanted.size() && have.compare(0, wanted.size(), wanted) == 0 && have[wanted.size()] == '\\'))
            return true;
    }
    return false;
}

Key& ensureKey(Hive& hive, const std::string& path)
{
    if (Key* key = findKey(hive, path))
        return *key;
    hive.keys.push_back(Key{path, {}});
    return hive.keys.back();
}

void addStandardKeys(Hive& hive)
{
    ensureKey(hive, "Control Panel\\Desktop");
    ensureKey(hive, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

// ---- the text format ----------------------------------------------------------------------------

std::string quoted(std::string_view s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Reads a quoted string at `pos` (which holds the opening quote); leaves `pos` after the close.
bool readQuoted(std::string_view line, std::size_t& pos, std::string& out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (++pos >= line.size())
                return false;
        }
        out += line[pos];
    }
    return false;
}

bool parseHive(std::string_view text, Hive& hive)
{
    hive.keys.clear();
    Key* current = nullptr;
    std::size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start = end + 1;

        if (first) {
            if (line != "REGEDIT4")
                return false;
            first = false;
            continue;
        }
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return false;
            std::string_view name = line.substr(1, line.size() - 2);
            const std::string_view root = kRoot;
            if (name.substr(0, root.size()) != root)
                return false;
            name.remove_prefix(root.size());
            if (!name.empty() && name[0] != '\\')
                return false;
            const std::string path = normaliseKeyPath(std::string(name));
            if (!validKeyPath(path))
                return false;
            current = &ensureKey(hive, path);
            continue;
        }
        if (!current)
            return false;
        Value value;
        std::size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!readQuoted(line, pos, value.name)) {
            return false;
        }
        if (pos >= line.size() || line[pos] != '=')
            return false;
        ++pos;
        if (pos < line.size() && line[pos] == '"') {
            if (!readQuoted(line, pos, value.data) || pos != line.size())
                return false;
        } else {
            value.isString = false;
            value.data = std::string(line.substr(pos));
        }
        current->values.push_back(std::move(value));
        if (start > text.size())
            break;
    }
    return !first;
}

std::string formatHive(const Hive& hive)
{
    std::string out = "REGEDIT4\r\n";
    for (const auto& key : hive.keys) {
        out += "\r\n[";
        out += kRoot;
        if (!key.path.empty())
            out += "\\" + key.path;
        out += "]\r\n";
        for (const auto& value : key.values) {
            out += value.name.empty() ? std::string("@") : quoted(value.name);
            out += '=';
            out += value.isString ? quoted(value.data) : value.data;
            out += "\r\n";
        }
    }
    return out;
}

// ---- the file, under its lock -----------------------------------------------------------------

void setAside(std::string path)
{
    // A hive reached through a link: the damaged file goes aside beside itself and the link stays
    // for the fresh hive to be written through.
    if (posix::resolveLinks(path) != kErrorSuccess)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    for (int n = 0; n < 1000; ++n) {
        // Appended piece by piece: GCC 12 misreads the chain of operator+ here (-Wrestrict).
        std::string aside = path;
        aside += ".damaged-";
        aside += stamp;
        if (n) {
            aside += '-';
            aside += std::to_string(n);
        }
        struct stat st {};
        if (stat(aside.c_str(), &st) != 0) {
            ::rename(path.c_str(), aside.c_str());
            return;
        }
    }
}

// Loads the hive; a missing file gives the standard keys and a damaged one is moved aside
// (never deleted) and replaced by a fresh hive. Must run under the exclusive lock when
// `mayRepair` is set. Returns 0 or an error code.
std::uint32_t loadHive(Hive& hive, bool mayRepair)
{
    std::string text;
    const std::uint32_t rc = readWholeFile(hivePath(), text, kMaxHiveBytes);
    if (rc == kErrorSuccess && parseHive(text, hive)) {
        addStandardKeys(hive);
        return kErrorSuccess;
    }
    if (rc != kErrorSuccess && rc != kErrorFileNotFound && rc != kErrorPathNotFound && rc != kErrorNotEnoughMemory)
        return rc;
    hive.keys.clear();
    addStandardKeys(hive);
    if (!mayRepair)
        return kErrorSuccess;
    if (rc == kErrorSuccess || rc == kErrorNotEnoughMemory)
        setAside(hivePath());
    return posix::writeFileAtomically(hivePath(), formatHive(hive), 0600);
}

std::uint32_t readHive(Hive& hive)
{
    {
        posix::RegistryLock lock(false);
        if (const auto rc = lock.error())
            return rc;
        std::string text;
        const std::uint32_t rc = readWholeFile(hivePath(), text, kMaxHiveBytes);
        if (rc == kErrorSuccess && parseHive(text, hive)) {
            addStandardKeys(hive);
            return kErrorSuccess;
        }
        if (rc != kErrorSuccess && rc != kErrorFileNotFound && rc != kErrorNotEnoughMemory)
            return rc;
    }
    posix::RegistryLock lock(true);
    if (const auto rc = lock.error())
        return rc;
    return loadHive(hive, true);
}

// Changes the hive under its lock; `afterwards` runs under the same lock once the new hive is
// written, and when it fails the old hive is put back, so what follows the hive (the session's
// start-at-logon entries) never disagrees with it.
template <class Change, class Afterwards> std::uint32_t changeHive(Change&& change, Afterwards&& afterwards)
{
    posix::RegistryLock lock(true);
    if (const auto rc = lock.error())
        return rc;
    Hive hive;
    if (const auto rc = loadHive(hive, true))
        return rc;
    const std::string before = formatHive(hive);
    if (const auto rc = change(hive))
        return rc;
    if (const auto rc = posix::writeFileAtomically(hivePath(), formatHive(hive), 0600))
        return rc;
    const std::uint32_t rc = afterwards();
    if (rc != kErrorSuccess)
        posix::writeFileAtomically(hivePath(), before, 0600);
    return rc;
}

template <class Change> std::uint32_t changeHive(Change&& change)
{
    return changeHive(std::forward<Change>(change), [] { return kErrorSuccess; });
}

} // namespace

std::uint32_t regOpenKey(const std::string& subKey, std::uint32_t /*access*/, RegKey& key)
{
    key = nullptr;
    const std::string path = normaliseKeyPath(subKey);
    if (!validKeyPath(path))
        return kErrorBadKey;
    Hive hive;
    if (const auto rc = readHive(hive))
        return rc;
    if (!keyExists(hive, path))
        return kErrorFileNotFound;
    key = new RegistryKeyHandle{path};
    return kErrorSuccess;
}

std::uint32_t regCreateKey(const std::string& subKey, std::uint32_t /*access*/, RegKey& key)
{
    key = nullptr;
    const std::string path = normaliseKeyPath(subKey);
    if (!validKeyPath(path))
        return kErrorBadKey;
    Hive current;
    if (const auto rc = readHive(current))
        return rc;
    if (!keyExists(current, path) || !findKey(current, path)) {
        const auto rc = changeHive([&](Hive& hive) {
            ensureKey(hive, path);
            return kErrorSuccess;
        });
        if (rc != kErrorSuccess)
            return rc;
    }
    key = new RegistryKeyHandle{path};
    return kErrorSuccess;
}

std::uint32_t regSetString(RegKey key, const std::string& valueName, const std::string& data)
{
    if (!key)
        return 6; // ERROR_INVALID_HANDLE
    // The text format has no way to hold line breaks, and a value with them could forge keys.
    const auto unsafe = [](const std::string& s) {
        return std::any_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    };
    if (unsafe(valueName) || unsafe(data))
        return kErrorInvalidParameter;
    const bool runKey = posix::isRunKey(key->path);
    return changeHive(
        [&](Hive& hive) -> std::uint32_t {
            if (!keyExists(hive, key->path))
                return kErrorKeyDeleted;
            Key& target = ensureKey(hive, key->path);
            for (auto& value : target.values) {
                if (equalsIgnoringCase(value.name, valueName)) {
                    value.isString = true;
                    value.data = data;
                    return kErrorSuccess;
                }
            }
            target.values.push_back(Value{valueName, true, data});
            return kErrorSuccess;
        },
        // The desktop's own start-at-logon entry follows the value once the value is stored.
        [&] { return runKey ? posix::autostartSet(valueName, data) : kErrorSuccess; });
}

std::uint32_t regQueryString(RegKey key, const std::string& valueName, std::string& data)
{
    data.clear();
    if (!key)
        return 6;
    Hive hive;
    if (const auto rc = readHive(hive))
        return rc;
    if (Key* k = findKey(hive, key->path)) {
        for (const auto& value : k->values) {
            if (equalsIgnoringCase(value.name, valueName)) {
                if (!value.isString)
                    return 13; // ERROR_INVALID_DATA: not a string
                data = value.data;
                return kErrorSuccess;
            }
        }
    }
    return kErrorFileNotFound;
}

std::uint32_t regDeleteValue(RegKey key, const std::string& valueName)
{
    if (!key)
        return 6;
    const bool runKey = posix::isRunKey(key->path);
    bool found = false;
    const auto rc = changeHive(
        [&](Hive& hive) -> std::uint32_t {
            Key* k = findKey(hive, key->path);
            if (!k)
                return kErrorFileNotFound;
            const auto before = k->values.size();
            std::erase_if(k->values, [&](const Value& v) { return equalsIgnoringCase(v.name, valueName); });
            found = k->values.size() != before;
            return kErrorSuccess;
        },
        // Also when the value was gone already: an entry left without its value would still start
        // the program at logon.
        [&] { return runKey ? posix::autostartDelete(valueName) : kErrorSuccess; });
    if (rc != kErrorSuccess)
        return rc;
    return found ? kErrorSuccess : kErrorFileNotFound;
}

void regCloseKey(RegKey key)
{
    delete key;
}

posix::RegistryLock::RegistryLock(bool exclusive, std::chrono::milliseconds wait)
    : FileLock(folder(), ".lock", exclusive, wait)
{
}

} // namespace velmora::platform
