// Values of the current user's Run key are carried onto the desktop's own start-at-logon
// mechanism: one XDG autostart entry per value, so the program really starts when the user
// logs on. The entry's Exec line is rebuilt from the value's command line with the Desktop
// Entry quoting rules; the command line is never pasted into the file as text.

#include "platform/platform.h"
#include "platform/posix/Posix.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace velmora::platform::posix {

namespace {

// Splits a Windows command line: a quoted first token runs to the next quote, the rest is
// split on blanks with quotes grouping.
std::vector<std::string> splitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> args;
    std::size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < commandLine.size()) {
        while (i < commandLine.size() && blank(commandLine[i]))
            ++i;
        if (i >= commandLine.size())
            break;
        std::string arg;
        bool inQuotes = false;
        for (; i < commandLine.size() && (inQuotes || !blank(commandLine[i])); ++i) {
            if (commandLine[i] == '"')
                inQuotes = !inQuotes;
            else
                arg += commandLine[i];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// One argument of the Exec key: quoted, with the characters that are special inside quotes
// escaped by a backslash, "%" doubled (field codes), and then the string-value escaping of
// backslashes applied on top, as the Desktop Entry specification requires.
std::string execArgument(const std::string& arg)
{
    std::string quotedArg = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quotedArg += '\\';
        if (c == '%')
            quotedArg += '%';
        quotedArg += c;
    }
    quotedArg += '"';
    std::string escaped;
    for (char c : quotedArg) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string stringValue(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

bool hasControlCharacter(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

} // namespace

bool isRunKey(const std::string& keyPath)
{
    static const std::string runKey = "software\\microsoft\\windows\\currentversion\\run";
    if (keyPath.size() != runKey.size())
        return false;
    for (std::size_t i = 0; i < runKey.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(keyPath[i])) != runKey[i])
            return false;
    return true;
}

std::string autostartPath(const std::string& valueName)
{
    // The file name keeps letters, digits, "-" and "_"; anything else becomes "_" plus its code,
    // so that two value names never share a file and no name can leave the folder.
    std::string name = "velmora-run-";
    for (const char c : valueName) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_') {
            name += c;
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "_%02X", u);
            name += code;
        }
    }
    return configHome() + "/autostart/" + name + ".desktop";
}

std::uint32_t autostartSet(const std::string& valueName, const std::string& commandLine)
{
    // A line break or other control character could add lines or keys to the entry.
    if (hasControlCharacter(valueName) || hasControlCharacter(commandLine))
        return kErrorInvalidParameter;
    // The program writes its own path in quotation marks. A Linux path may itself hold a
    // quotation mark, so a quoted whole that names an existing file is taken as it stands.
    std::vector<std::string> args;
    if (commandLine.size() >= 2 && commandLine.front() == '"' && commandLine.back() == '"' &&
        access(commandLine.substr(1, commandLine.size() - 2).c_str(), F_OK) == 0)
        args.push_back(commandLine.substr(1, commandLine.size() - 2));
    else
        args = splitCommandLine(commandLine);
    if (args.empty() || args.front().empty())
        return kErrorInvalidParameter;

    std::string exec;
    for (const auto& arg : args) {
        if (!exec.empty())
            exec += ' ';
        exec += execArgument(arg);
    }
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" +
                        stringValue(valueName.empty() ? std::string("Velmora") : valueName) +
                        "\n"
                        "Comment=Started at logon (Run value " +
                        stringValue(valueName) +
                        ")\n"
                        "Exec=" +
                        exec +
                        "\n"
                        "Terminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n";
    const std::string path = autostartPath(valueName);
    if (!makePath(configHome() + "/autostart"))
        return kErrorAccessDenied;
    return writeFileAtomically(path, entry, 0644);
}

void autostartDelete(const std::string& valueName)
{
    std::remove(autostartPath(valueName).c_str());
}

} // namespace velmora::platform::posix
