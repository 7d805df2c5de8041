// The profile (INI) functions with the semantics of the Windows ones: names compared without
// regard to case, blanks around keys and values trimmed, one pair of enclosing quotes removed,
// only a line that starts with ";" is a comment, values replaced in place, every other line
// kept, CR LF line ends. The file is rewritten through a temporary file and a rename, under a
// lock, so two running copies writing at once keep each other's values.

#include "common/Text.h"
#include "platform/platform.h"
#include "platform/posix/Posix.h"

#include <sys/stat.h>
#include <unistd.h>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::platform {

namespace {

// A settings file larger than this is not ours; reading it gives the defaults.
constexpr std::size_t kMaxProfileBytes = std::size_t(256) << 20;

std::string_view trim(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The section name of a "[name]" line, or nullopt-like false when the line is no section.
bool sectionName(std::string_view line, std::string_view& name)
{
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return false;
    line.remove_prefix(1);
    const auto close = line.find(']');
    name = trim(close == std::string_view::npos ? line : line.substr(0, close));
    return true;
}

// Splits "key = value"; false for lines without "=" and for comments.
bool keyValue(std::string_view line, std::string_view& key, std::string_view& value)
{
    const std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == ';')
        return false;
    const auto eq = trimmed.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = trim(trimmed.substr(0, eq));
    value = trim(trimmed.substr(eq + 1));
    return true;
}

// Held while one write reads, changes and rewrites the file. One lock for all of the user's
// settings files, beside the registry's: the file itself cannot carry it, since every write
// replaces it with a new one. A write that cannot take it fails rather than risk another's value.
class ProfileLock : public posix::FileLock {
public:
    ProfileLock() : FileLock(posix::dataHome() + "/velmora", "settings.lock", true) {}
};

// The lock a ProfileWriteLock of this thread holds, which the writes made meanwhile share.
thread_local const ProfileLock* heldLock = nullptr;

} // namespace

struct ProfileWriteLock::Held {
    ProfileLock lock;
};

ProfileWriteLock::ProfileWriteLock()
{
    if (heldLock)
        return; // inside another one: that one's lock covers this change too
    m_held = std::make_unique<Held>();
    heldLock = &m_held->lock;
}

ProfileWriteLock::~ProfileWriteLock()
{
    if (m_held)
        heldLock = nullptr;
}

std::string getProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                             const std::string& fileName, std::size_t bufferSize)
{
    const auto fit = [bufferSize](std::string s) {
        if (bufferSize == 0)
            return std::string();
        if (s.size() > bufferSize - 1)
            s.resize(bufferSize - 1);
        return s;
    };
    std::string text;
    // Until the per-user copy is first written, the file beside the program is what there is.
    const std::string inUse = profileFileInUse(fileName);
    std::uint32_t rc = readWholeFile(inUse, text, kMaxProfileBytes);
    if ((rc == kErrorFileNotFound || rc == kErrorPathNotFound) && inUse != fileName)
        rc = readWholeFile(fileName, text, kMaxProfileBytes);
    if (rc != kErrorSuccess)
        return fit(defaultValue);

    bool inSection = false;
    bool seenSection = false;
    for (const std::string_view line : splitLines(text)) {
        std::string_view name;
        if (sectionName(line, name)) {
            // Only the first section of a name counts, as on Windows.
            if (inSection)
                break;
            inSection = !seenSection && equalsIgnoringCase(name, section);
            seenSection = seenSection || inSection;
            continue;
        }
        std::string_view k, v;
        if (!inSection || !keyValue(line, k, v) || !equalsIgnoringCase(k, key))
            continue;
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return fit(std::string(v));
    }
    return fit(defaultValue);
}

bool writeProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& requestedFile)
{
    // A line break in any part would add lines of its own to the file.
    for (const std::string* s : {&section, &key, &value})
        if (s->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return false;
    std::optional<ProfileLock> ownLock;
    if (!heldLock)
        ownLock.emplace();
    if ((heldLock ? *heldLock : *ownLock).error() != 0)
        return false;
    const std::string fileName = profileFileInUse(requestedFile);
    if (!posix::prepareProfileForWriting(requestedFile, fileName))
        return false;
    // A file without write permission stands for a read-only file, which Windows refuses to
    // rewrite; the rename below would otherwise replace it regardless.
    if (struct stat st{}; stat(fileName.c_str(), &st) == 0 &&
                          (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || access(fileName.c_str(), W_OK) != 0))
        return false;
    std::string text;
    const std::uint32_t rc = readWholeFile(fileName, text, kMaxProfileBytes);
    if (rc != kErrorSuccess && rc != kErrorFileNotFound)
        return false;

    const std::vector<std::string_view> lines = splitLines(text);
    const std::string entry = key + "=" + value;
    std::vector<std::string> out;
    out.reserve(lines.size() + 2);

    bool inSection = false;
    bool done = false;
    std::size_t sectionEnd = 0; // index in `out` after the last non-blank line of the section
    bool foundSection = false;
    for (const std::string_view line : lines) {
        std::string_view name;
        if (!done && sectionName(line, name)) {
            if (inSection) {
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
                done = true;
                inSection = false;
            } else if (!foundSection && equalsIgnoringCase(name, section)) {
                inSection = true;
                foundSection = true;
                out.emplace_back(line);
                sectionEnd = out.size();
                continue;
            }
        }
        std::string_view k, v;
        if (inSection && !done && keyValue(line, k, v) && equalsIgnoringCase(k, key)) {
            out.push_back(entry);
            done = true;
            inSection = false;
            continue;
        }
        out.emplace_back(line);
        if (inSection && !trim(line).empty())
            sectionEnd = out.size();
    }
    if (!done) {
        if (inSection) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        } else {
            if (!out.empty() && !trim(out.back()).empty())
                out.emplace_back();
            out.push_back("[" + section + "]");
            out.push_back(entry);
        }
    }

    std::string contents;
    for (const auto& line : out) {
        contents += line;
        contents += "\r\n";
    }
    return posix::writeFileAtomically(fileName, contents, 0644) == kErrorSuccess;
}

bool flushProfile(const std::string& /*fileName*/)
{
    // Every write already went to disk; like Windows, the flush reports 0.
    return false;
}

} // namespace velmora::platform
