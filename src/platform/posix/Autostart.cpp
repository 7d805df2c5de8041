// Values of the current user's Run key are carried onto the desktop's own start-at-logon
// mechanism: one XDG autostart entry per value, so the program really starts when the user
// logs on. The entry's Exec line is rebuilt from the value's command line with the Desktop
// Entry quoting rules; the command line is never pasted into the file as text.

#include "common/Text.h"
#include "platform/platform.h"
#include "platform/posix/Posix.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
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

// GLib's launchers (GNOME's, Cinnamon's, MATE's and XFCE's sessions, gio) look for the program
// the Exec line names before any field code is expanded, so a program whose path holds "%" (which
// the line must write "%%") is never found there and the entry never starts. Such a program is
// started through the shell instead, its path a parameter of a fixed script, never script text.
constexpr const char* kShell = "/bin/sh";
constexpr const char* kStartScript = "exec \"$0\" \"$@\"";

std::string execLine(std::vector<std::string> args)
{
    if (!args.empty() && args.front().find('%') != std::string::npos)
        args.insert(args.begin(), {kShell, "-c", kStartScript});
    std::string exec;
    for (const auto& arg : args) {
        if (!exec.empty())
            exec += ' ';
        exec += execArgument(arg);
    }
    return exec;
}

// The whole entry, shown by the session's start-up settings under the program's name and icon;
// `extra` holds further "Key=value" lines. TryExec names the program, so that a session skips the
// entry once the program is gone instead of failing to start it at every logon.
std::string desktopEntry(const std::string& comment, const std::vector<std::string>& args, const std::string& extra)
{
    return "[Desktop Entry]\nType=Application\nName=Velmora\nComment=" + stringValue(comment) +
           "\nIcon=velmora\nTryExec=" + stringValue(args.front()) + "\nExec=" + execLine(args) + "\nTerminal=false\n" +
           extra + "X-GNOME-Autostart-enabled=true\n";
}

// The arguments of an Exec value: the string-value escapes undone, then split where the quoting
// rules split, quotes and their escapes removed and "%%" read as "%". Empty when the line is not
// one this file could have written (an unclosed quote).
std::vector<std::string> execArguments(const std::string& exec)
{
    std::string unescaped;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size())
            ++i;
        unescaped += exec[i];
    }
    std::vector<std::string> args;
    for (std::size_t i = 0; i < unescaped.size();) {
        if (unescaped[i] == ' ') {
            ++i;
            continue;
        }
        const bool quoted = unescaped[i] == '"';
        std::string arg;
        for (i += quoted ? 1 : 0; i < unescaped.size() && unescaped[i] != (quoted ? '"' : ' '); ++i) {
            if (quoted && unescaped[i] == '\\' && i + 1 < unescaped.size())
                ++i;
            else if (unescaped[i] == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%')
                ++i;
            arg += unescaped[i];
        }
        if (quoted && i++ >= unescaped.size())
            return {};
        args.push_back(std::move(arg));
    }
    return args;
}

// The program an Exec value starts, seen through the shell that starts a path holding "%".
std::string execProgram(const std::string& exec)
{
    const std::vector<std::string> args = execArguments(exec);
    if (args.size() >= 4 && args[0] == kShell && args[1] == "-c" && args[2] == kStartScript)
        return args[3];
    return args.empty() ? std::string() : args.front();
}

// Whether the program an entry starts is known to be gone: its folder is there and the program
// is not (after the links to it are followed). Only an absolute path can say so: a program found
// on the PATH may be anywhere. A folder that is missing says nothing either: it may lie on a
// removable or network disk that is not mounted yet, which brings the program back with it; nor
// does any other error.
bool programIsGone(std::string program)
{
    if (program.empty() || program.front() != '/' || resolveLinks(program) != kErrorSuccess)
        return false;
    const std::string folder = program.substr(0, std::max<std::size_t>(program.find_last_of('/'), 1));
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return lstat(program.c_str(), &st) != 0 && errno == ENOENT;
}

bool hasControlCharacter(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

} // namespace

bool isRunKey(const std::string& keyPath)
{
    return equalsIgnoringCase(keyPath, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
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

    const std::string entry = desktopEntry("Started at logon (Run value " + valueName + ")", args, std::string());
    if (!makePath(configHome() + "/autostart"))
        return kErrorAccessDenied;
    return writeFileAtomically(autostartPath(valueName), entry, 0644);
}

std::uint32_t autostartDelete(const std::string& valueName)
{
    if (std::remove(autostartPath(valueName).c_str()) != 0 && errno != ENOENT)
        return windowsErrorFromErrno(errno);
    return kErrorSuccess;
}

std::string restoreAutostartPath()
{
    return configHome() + "/autostart/velmora-restore-wallpaper.desktop";
}

std::string restoreProgramPath()
{
    const std::string self = moduleFileName();
    const auto slash = self.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    const std::string folder = self.substr(0, slash + 1);
    // Beside the program in a build or a portable folder; in the library-executables folder of
    // an installed one; or this very program when it is the restore itself.
    for (const std::string& candidate :
         {self, folder + kRestoreProgramName, folder + VELMORA_BIN_TO_LIBEXEC "/" + std::string(kRestoreProgramName)}) {
        if (candidate.size() >= std::string_view(kRestoreProgramName).size() + 1 &&
            candidate.compare(candidate.size() - std::string_view(kRestoreProgramName).size() - 1, std::string::npos,
                              "/" + std::string(kRestoreProgramName)) == 0 &&
            access(candidate.c_str(), X_OK) == 0) {
            char* resolved = realpath(candidate.c_str(), nullptr);
            if (!resolved)
                continue;
            std::string path(resolved);
            std::free(resolved);
            return path;
        }
    }
    return {};
}

void restoreWallpaperAtLogon()
{
    const std::string program = restoreProgramPath();
    if (program.empty() || hasControlCharacter(program))
        return;
    const std::string entry =
        desktopEntry("Puts the wallpaper set with Velmora back on the desktop at logon", {program}, "NoDisplay=true\n");
    const std::string path = restoreAutostartPath();
    std::string existing;
    if (readWholeFile(path, existing, 1 << 20) == kErrorSuccess && existing == entry)
        return;
    if (makePath(configHome() + "/autostart"))
        writeFileAtomically(path, entry, 0644);
}

void forgetWallpaperAtLogon()
{
    std::remove(restoreAutostartPath().c_str());
}

} // namespace velmora::platform::posix

namespace velmora::platform {

void removeStaleStartAtLogonEntries()
{
    // Under the registry's lock, so that an entry another copy writes for its Run value meanwhile
    // is never taken for a stale one. A copy holding it now is changing the Run values itself: the
    // cleaning waits for the next start rather than hold this one up.
    const posix::RegistryLock lock(true, std::chrono::milliseconds(0));
    if (lock.error() != kErrorSuccess)
        return;
    const std::string folder = posix::configHome() + "/autostart";
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        const bool ours = name.rfind("velmora-run-", 0) == 0 || name == "velmora-restore-wallpaper.desktop";
        if (!ours || name.size() < 8 || name.compare(name.size() - 8, 8, ".desktop") != 0)
            continue;
        const std::string path = folder + "/" + name;
        std::string text;
        if (readWholeFile(path, text, 1 << 20) != kErrorSuccess)
            continue;
        const auto exec = text.find("\nExec=");
        if (exec == std::string::npos)
            continue;
        const auto end = text.find('\n', exec + 1);
        if (posix::programIsGone(posix::execProgram(text.substr(exec + 6, end - exec - 6))))
            std::remove(path.c_str());
    }
}

} // namespace velmora::platform
