#include "platform/posix/desktop/PcmanfmSettings.h"

#include <cstdio>

namespace velmora::platform::desktop {

namespace {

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

bool isKeyLine(const std::string& line, const std::string& key, std::string* value = nullptr)
{
    const auto equals = line.find('=');
    if (equals == std::string::npos || trimmed(line.substr(0, equals)) != key)
        return false;
    if (value)
        *value = trimmed(line.substr(equals + 1));
    return true;
}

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

} // namespace

std::string iniStringValue(const std::string& utf8)
{
    const std::vector<unsigned> units = utf16Units(utf8);
    std::string out;
    bool quote = !units.empty() &&
                 (units.front() == ' ' || units.back() == ' ' || units.front() == '\t' || units.back() == '\t');
    bool escapeHexDigit = false; // a hex digit right after a \x escape would join it
    for (unsigned u : units) {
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
