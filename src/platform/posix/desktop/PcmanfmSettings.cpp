/*
 * Edits an INI settings file on disk so that it is replaced whole or left as it was. An update
 * takes its steps in order: settingsFileTarget follows links to the real file,
 * readSettingsForUpdate loads it and checks that it may be replaced, withIniValues changes keys in
 * the text, and replaceSettingsFile renames a finished copy over it. Strings go through
 * iniStringValue first, because withIniValues writes values verbatim, and iniRawValue hands them
 * back still escaped. No state is kept between calls, so text read before another program saved
 * the file must be read again.
 */
#include "platform/posix/desktop/PcmanfmSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace velmora::platform::desktop {

namespace {

// The '\r' counts as blank so that lines of a CRLF file compare equal to plain ones; '\n' is
// already gone after splitLines.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 units of a UTF-8 text; a malformed byte stands for itself (Latin-1).
std::vector<unsigned> utf16Units(const std::string& utf8)
{
    std::vector<unsigned> units;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if ((c >= 0x80 && c < 0xC0) || c >= 0xF8)
            extra = -1;
        unsigned code = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : extra == 1 ? c & 0x1Fu : c;
        // A sequence cut off by the end of the text is malformed: 0xC3 as the last byte needs i +
        // 1, which is past the end, so it is kept as the single unit 0xC3.
        bool valid = extra >= 0 && i + extra < utf8.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char next = utf8[i + k];
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (!valid || extra < 0) {
            units.push_back(c);
            ++i;
            continue;
        }
        // Beyond 16 bits a character takes a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(0xD800 + (code >> 10));
            units.push_back(0xDC00 + (code & 0x3FF));
        } else {
            units.push_back(code);
        }
        i += extra + 1;
    }
    return units;
}

bool isSectionLine(const std::string& line, std::string& name)
{
    const std::string t = trimmed(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return false;
    name = t.substr(1, t.size() - 2);
    return true;
}

// Splits at the first '=', so the value may contain more of them. A commented-out "#Key=x" has the
// key "#Key" and does not match "Key". `value` is left untouched when the result is false.
bool isKeyLine(const std::string& line, const std::string& key, std::string* value = nullptr)
{
    const auto equals = line.find('=');
    if (equals == std::string::npos || trimmed(line.substr(0, equals)) != key)
        return false;
    if (value)
        *value = trimmed(line.substr(equals + 1));
    return true;
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b". A '\r' stays on its line.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

constexpr int kMaxLinks = 40;                        // as the kernel allows in one path
constexpr std::size_t kMaxSettingsBytes = 16u << 20; // far above any real settings file

// A write may take only part of the text, so it goes on from `done`; a result of zero counts as
// failure, or the loop might never end.
bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// The rename in replaceSettingsFile would replace a link itself, so the file behind it is found
// first. A path that does not exist yet is a valid answer, also at the end of a dangling link; an
// empty path means an error or too many links.
std::filesystem::path settingsFileTarget(const std::filesystem::path& file)
{
    std::filesystem::path current = file;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0)
            return errno == ENOENT ? current : std::filesystem::path();
        if (!S_ISLNK(info.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        // readlink cuts a long target silently, so a full buffer may hold only part of it.
        if (length <= 0 || std::size_t(length) >= target.size())
            return {};
        target.resize(std::size_t(length));
        // A relative target starts from the link's folder; an absolute one replaces the whole
        // path.
        current = (current.parent_path() / target).lexically_normal();
    }
    return {};
}

// A missing file gives true with empty text, which lets the caller create it. `text` is to be used
// only when the result is true.
bool readSettingsForUpdate(const std::filesystem::path& file, std::string& text)
{
    text.clear();
    const std::filesystem::path folder = file.parent_path();
    // O_NONBLOCK: a pipe put there must not hold the desktop change up.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            return false;
        // pcmanfm-qt makes its folders itself; where one is there, we must be able to write in it.
        return ::access(folder.c_str(), F_OK) != 0 || ::access(folder.c_str(), W_OK | X_OK) == 0;
    }
    struct stat info {};
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && std::size_t(info.st_size) <= kMaxSettingsBytes;
    char buffer[65536];
    while (whole) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            whole = n == 0;
            break;
        }
        text.append(buffer, std::size_t(n));
        // Checked again while reading, since the file may grow after fstat.
        whole = text.size() <= kMaxSettingsBytes;
    }
    ::close(fd);
    if (!whole) {
        text.clear();
        return false;
    }
    // A read-only file stays as it is: the rename below would replace it all the same.
    return ::access(file.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The temporary file lies in the same folder, so the rename stays within one file system and
// readers find either the old content or the new, never a part.
bool replaceSettingsFile(const std::filesystem::path& file, const std::string& text)
{
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::string temporary = file.string() + ".velmora-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    struct stat old {};
    // mkstemp gives access to the owner only; an existing file's mode is carried over.
    if (::stat(file.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    bool ok = writeAll(fd, text);
    // Synced before the rename, so that a crash does not leave the name on unwritten data. `ok`
    // comes last in these lines so that the descriptor is closed even after a failure.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), file.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

std::string iniStringValue(const std::string& utf8)
{
    const std::vector<unsigned> units = utf16Units(utf8);
    std::string out;
    bool quote = !units.empty() &&
                 (units.front() == ' ' || units.back() == ' ' || units.front() == '\t' || units.back() == '\t');
    bool escapeHexDigit = false; // a hex digit right after a \x escape would join it
    for (unsigned u : units) {
        // The flag stays set here because this digit becomes an escape too: "éab" gives
        // \xe9\x61\x62.
        if (escapeHexDigit && u < 0x80 && isHexDigit(static_cast<char>(u))) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%x", u);
            out += buffer;
            continue;
        }
        escapeHexDigit = false;
        if (u == '\\') {
            out += "\\\\";
        } else if (u == '"') {
            out += "\\\"";
        } else if (u < 0x20 || u >= 0x7F) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%x", u);
            out += buffer;
            escapeHexDigit = true;
        } else {
            if (u == ';' || u == ',' || u == '=')
                quote = true;
            out += static_cast<char>(u);
        }
    }
    return quote ? "\"" + out + "\"" : out;
}

// `found` tells an empty value from a missing key. The first match wins, and a section that
// appears twice is searched in both places.
std::string iniRawValue(const std::string& text, const std::string& section, const std::string& key, bool& found)
{
    found = false;
    bool inSection = false;
    std::string name;
    std::string value;
    for (const std::string& line : splitLines(text)) {
        if (isSectionLine(line, name))
            inSection = name == section;
        else if (inSection && isKeyLine(line, key, &value)) {
            found = true;
            return value;
        }
    }
    return {};
}

// Other lines keep their text and order. Setting A=2 and B=3 in "[S]", "A=1", "", "[T]" gives
// "[S]", "A=2", "B=3", "", "[T]".
std::string withIniValues(const std::string& text, const std::string& section,
                          const std::vector<std::pair<std::string, std::string>>& values)
{
    std::vector<std::string> lines = splitLines(text);
    std::vector<bool> written(values.size(), false);
    const bool crlf = !lines.empty() && !lines.front().empty() && lines.front().back() == '\r';
    const std::string cr = crlf ? "\r" : "";

    std::vector<std::string> out;
    bool inSection = false;
    bool sawSection = false;
    auto addMissing = [&] {
        // After the section's last line that is not blank.
        std::size_t at = out.size();
        while (at > 0 && trimmed(out[at - 1]).empty())
            --at;
        for (std::size_t k = 0; k < values.size(); ++k)
            if (!written[k]) {
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at++),
                           values[k].first + "=" + values[k].second + cr);
                written[k] = true;
            }
    };
    std::string name;
    for (const std::string& line : lines) {
        if (isSectionLine(line, name)) {
            if (inSection)
                addMissing();
            inSection = name == section;
            sawSection = sawSection || inSection;
            out.push_back(line);
            continue;
        }
        bool replaced = false;
        if (inSection)
            for (std::size_t k = 0; k < values.size() && !replaced; ++k)
                if (isKeyLine(line, values[k].first)) {
                    // Only the first occurrence is rewritten; later duplicates are dropped, so no
                    // old value can override the new one.
                    if (!written[k])
                        out.push_back(values[k].first + "=" + values[k].second + cr);
                    written[k] = true;
                    replaced = true;
                }
        if (!replaced)
            out.push_back(line);
    }
    if (inSection)
        addMissing();
    // Without the section, it is added at the end, after a blank line unless the text is empty or
    // already ends with one.
    if (!sawSection) {
        if (!out.empty() && !trimmed(out.back()).empty())
            out.push_back(cr);
        out.push_back("[" + section + "]" + cr);
        addMissing();
    }
    std::string result;
    for (const std::string& line : out)
        result += line + "\n";
    return result;
}

} // namespace velmora::platform::desktop
