// Start at logon: the Run value and the desktop's autostart entry that carries it.

#include "options/StartWithWindows.h"

#include "common/Error.h"
#include "platform/platform.h"
#include "support/Require.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include "platform/posix/Posix.h"

#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace fs = std::filesystem;
using namespace velmora;
using velmora::test::Sandbox;

namespace {

std::string runValue()
{
    platform::RegKey key = nullptr;
    if (platform::regOpenKey(kRunKey, platform::kKeyAllAccess, key) != 0)
        return "<no key>";
    std::string data;
    const auto rc = platform::regQueryString(key, kRunValueName, data);
    platform::regCloseKey(key);
    return rc == 0 ? data : "<none>";
}

void writeRunValue(const std::string& data)
{
    platform::RegKey key = nullptr;
    ASSERT_EQ(platform::regCreateKey(kRunKey, platform::kKeyAllAccess, key), 0u);
    EXPECT_EQ(platform::regSetString(key, kRunValueName, data), 0u);
    platform::regCloseKey(key);
}

#ifndef _WIN32
std::string entryPath(const Sandbox& box)
{
    return box.path("config/autostart/velmora-run-Rezaradov.desktop");
}

// desktop-file-validate from Debian's desktop-file-utils; -1 when it is not installed.
int validate(const std::string& path)
{
    const char* tool = "/usr/bin/desktop-file-validate";
    if (!fs::exists(tool))
        return -1;
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid, tool, nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}
#endif

} // namespace

TEST(StartWithWindows, CheckWritesTheQuotedPathAndUncheckRemovesIt)
{
    Sandbox box;
    setStartWithWindows(true);
    EXPECT_EQ(runValue(), "\"" + platform::moduleFileName() + "\"");
#ifndef _WIN32
    ASSERT_TRUE(fs::exists(entryPath(box)));
    const std::string entry = Sandbox::readFile(entryPath(box));
    EXPECT_NE(entry.find("\nExec=\"" + platform::moduleFileName() + "\"\n"), std::string::npos) << entry;
    // Shown in the session's start-up settings under the program's name and icon, whatever the
    // Run value is called.
    for (const std::string& line :
         {std::string("Name=Velmora"), std::string("Icon=velmora"), "TryExec=" + platform::moduleFileName()})
        EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << "\n" << entry;
#endif
    setStartWithWindows(false);
    EXPECT_EQ(runValue(), "<none>");
#ifndef _WIN32
    EXPECT_FALSE(fs::exists(entryPath(box)));
#endif
    // Nothing there: silent.
    EXPECT_NO_THROW(setStartWithWindows(false));
    // Check, uncheck, check: present, with the current path.
    setStartWithWindows(true);
    setStartWithWindows(false);
    setStartWithWindows(true);
    EXPECT_EQ(runValue(), "\"" + platform::moduleFileName() + "\"");
}

TEST(StartWithWindows, ValueOfAnotherCopyIsReplacedOrDeleted)
{
    Sandbox box;
    writeRunValue("\"/opt/old place/velmora\"");
    setStartWithWindows(true);
    EXPECT_EQ(runValue(), "\"" + platform::moduleFileName() + "\"");
    writeRunValue("\"/opt/old place/velmora\"");
    setStartWithWindows(false);
    EXPECT_EQ(runValue(), "<none>");
}

#ifndef _WIN32
// The emulated hive can be made unwritable; the real registry of a test machine cannot.
TEST(StartWithWindows, RegistryThatCannotBeWrittenRaisesTheExactText)
{
    Sandbox box;
    box.writeFile("data/velmora/registry", "a file where the registry folder should be");
    try {
        setStartWithWindows(true);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'Rezaradov'");
        EXPECT_EQ(withFullStop(e.what()), "Failed to set data for 'Rezaradov'");
    }
    EXPECT_NO_THROW(setStartWithWindows(false));
}

// The Run value and the session's start-at-logon entry change together under the registry's lock,
// the entry once the value is stored: whatever fails changes neither and is said.
TEST(StartWithWindows, RunValueAndAutostartEntryNeverDisagree)
{
    Sandbox box;
    setStartWithWindows(true);
    const std::string value = runValue();
    const std::string entry = entryPath(box);
    ASSERT_TRUE(fs::exists(entry));
    const auto unchanged = [&](const char* what) {
        EXPECT_EQ(runValue(), value) << what;
        EXPECT_TRUE(fs::exists(entry)) << what;
    };

    // A registry file that cannot be written. The tests may run as root, whom no permission
    // stops, so no file may grow at all for the moment.
    {
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit none{0, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &none);
        EXPECT_THROW(setStartWithWindows(false), Error);
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, previous);
    }
    unchanged("a registry that cannot be written");

    // A lock that cannot be taken.
    const std::string lock = box.path("data/velmora/registry/.lock");
    fs::remove(lock);
    fs::create_directory(lock);
    EXPECT_THROW(setStartWithWindows(false), Error);
    EXPECT_THROW(setStartWithWindows(true), Error);
    fs::remove(lock);
    unchanged("a lock that cannot be taken");

    // An entry that cannot be removed keeps its value.
    fs::remove(entry);
    box.writeFile("config/autostart/velmora-run-Rezaradov.desktop/inside", "");
    EXPECT_THROW(setStartWithWindows(false), Error);
    EXPECT_EQ(runValue(), value);
    fs::remove_all(entry);
    setStartWithWindows(true);
    unchanged("an entry that cannot be removed");

    // An entry that cannot be written: no value either.
    setStartWithWindows(false);
    fs::remove_all(box.path("config/autostart"));
    box.writeFile("config/autostart", "a file where the folder should be");
    EXPECT_THROW(setStartWithWindows(true), Error);
    EXPECT_EQ(runValue(), "<none>");
}

TEST(StartWithWindows, AutostartEntryQuotesAwkwardPathsAndRefusesControlCharacters)
{
    Sandbox box;
    const std::string awkward = box.writeFile("a b/\"q\"/$HOME/100%/back\\slash/`x`/velmora", "");
    writeRunValue("\"" + awkward + "\"");
    const std::string entry = Sandbox::readFile(entryPath(box));
    // A "%" in the path: started through the shell with the path as its parameter (see below).
    EXPECT_NE(entry.find("\nExec=\"/bin/sh\" \"-c\" \"exec \\\\\"\\\\$0\\\\\" \\\\\"\\\\$@\\\\\"\" \"" + box.root() +
                         "/a b/\\\\\"q\\\\\"/\\\\$HOME/100%%/back\\\\\\\\slash/\\\\`x\\\\`/velmora\"\n"),
              std::string::npos)
        << entry;
    const int rc = validate(entryPath(box));
    VELMORA_NEEDS(rc >= 0, "desktop-file-validate (package desktop-file-utils)");
    EXPECT_EQ(rc, 0) << entry;

    // A line break could otherwise add keys such as a second Exec; the value is refused whole.
    platform::RegKey key = nullptr;
    ASSERT_EQ(platform::regOpenKey(kRunKey, platform::kKeyAllAccess, key), 0u);
    EXPECT_NE(platform::regSetString(key, kRunValueName, "\"/x\"\nExec=/bin/evil"), 0u);
    EXPECT_NE(platform::regSetString(key, kRunValueName, "\"/x\ty\""), 0u);
    platform::regCloseKey(key);
    EXPECT_EQ(Sandbox::readFile(entryPath(box)), entry);
    EXPECT_EQ(runValue(), "\"" + awkward + "\"");
}

// GLib's launcher (GNOME's, Cinnamon's, MATE's and XFCE's sessions start autostart entries with
// it) accepts the entry and really starts the program, whatever its folder is called. GLib looks
// for the program before it expands "%%", so a path with "%" written plainly is never found.
TEST(StartWithWindows, GLibsLauncherStartsTheProgramFromAnyFolder)
{
    Sandbox box;
    const char* gio = "/usr/bin/gio";
    VELMORA_NEEDS(fs::exists(gio), "gio (package libglib2.0-bin)");
    const std::string marker = box.path("started");
    box.setEnv("VELMORA_TEST_MARKER", marker);
    for (const char* folder : {"100%", "50% off/a b", "%f %U", "quote \"q\" 'single'", "$HOME `x` back\\slash"}) {
        const std::string program = box.writeFile(std::string("programs/") + folder + "/velmora",
                                                  "#!/bin/sh\nprintf %s \"$0\" >\"$VELMORA_TEST_MARKER\"\n");
        fs::permissions(program, fs::perms::owner_all);
        fs::remove(marker);
        writeRunValue("\"" + program + "\"");

        pid_t pid = 0;
        const std::string entry = entryPath(box);
        char* argv[] = {const_cast<char*>(gio), const_cast<char*>("launch"), const_cast<char*>(entry.c_str()), nullptr};
        ASSERT_EQ(posix_spawn(&pid, gio, nullptr, nullptr, argv, environ), 0);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder << "\n" << Sandbox::readFile(entry);
        // The launched program runs on its own; wait for what it writes.
        for (int tries = 0; tries < 400 && Sandbox::readFile(marker) != program; ++tries)
            usleep(50000);
        EXPECT_EQ(Sandbox::readFile(marker), program) << folder << "\n" << Sandbox::readFile(entry);

        // The start-up's removal of stale entries sees through the shell to the program.
        platform::removeStaleStartAtLogonEntries();
        EXPECT_TRUE(fs::exists(entry)) << folder;
        fs::remove(program);
        // A program that is gone (removed with the package): the session skips its entry, as
        // GLib's launcher refuses it, rather than fail to start it at every logon.
        ASSERT_EQ(posix_spawn(&pid, gio, nullptr, nullptr, argv, environ), 0);
        waitpid(pid, &status, 0);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder << ": launched without its program";
        platform::removeStaleStartAtLogonEntries();
        EXPECT_FALSE(fs::exists(entry)) << folder;
    }
}

// An entry of ours that names a program no longer there goes when the program starts; the Run
// value stays, and entries naming a program that is there (however awkward its path) or one
// found on the PATH stay too.
TEST(StartWithWindows, EntriesNamingARemovedProgramAreRemovedAtStart)
{
    Sandbox box;
    const std::string awkward = box.writeFile("a b/\"q\"/100%/back\\slash/`x`/velmora", "");
    writeRunValue("\"" + awkward + "\"");
    const std::string foreign = box.writeFile("config/autostart/other.desktop", "[Desktop Entry]\nExec=\"/gone\"\n");
    const std::string onPath =
        box.writeFile("config/autostart/velmora-run-Path.desktop", "[Desktop Entry]\nExec=velmora\n");

    platform::removeStaleStartAtLogonEntries();
    EXPECT_TRUE(fs::exists(entryPath(box)));
    EXPECT_TRUE(fs::exists(onPath));

    fs::remove(awkward);
    platform::removeStaleStartAtLogonEntries();
    EXPECT_FALSE(fs::exists(entryPath(box)));
    EXPECT_EQ(runValue(), "\"" + awkward + "\"");
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(onPath));
}

// A program whose folder is not there may be on a disk that is not mounted yet (a USB stick at
// logon, a network share): its entry stays, so the user's choice comes back with the disk. Only
// a program missing from a folder that is there is known to be gone. And nothing goes while
// another copy holds the registry's lock, under which the Run values and their entries change.
TEST(StartWithWindows, EntriesStayUnlessTheirProgramIsKnownToBeGone)
{
    Sandbox box;
    const std::string present = box.writeFile("programs/velmora", "");
    const auto link = [&](const std::string& target, const std::string& name) {
        fs::create_symlink(target, box.path(name));
        return box.path(name);
    };
    const struct {
        const char* name;
        std::string program;
        bool removed;
    } cases[] = {
        {"its folder is there", box.path("programs/gone"), true},
        {"on a disk not mounted", box.path("media/stick/velmora"), false},
        {"deeper on it", box.path("media/stick/bin/velmora"), false},
        {"through a link to a folder on it", link(box.path("media/stick"), "stick") + "/velmora", false},
        {"a link to it on the disk", link(box.path("media/stick/velmora"), "programs/on-stick"), false},
        {"a link to it gone from its folder", link(box.path("programs/old"), "programs/to-old"), true},
        {"still there", present, false},
    };
    for (const auto& c : cases) {
        writeRunValue("\"" + c.program + "\"");
        ASSERT_TRUE(fs::exists(entryPath(box))) << c.name;
        platform::removeStaleStartAtLogonEntries();
        EXPECT_EQ(!fs::exists(entryPath(box)), c.removed) << c.name;
        EXPECT_EQ(runValue(), "\"" + c.program + "\"") << c.name;
    }

    writeRunValue("\"" + box.path("programs/gone") + "\"");
    {
        const platform::posix::RegistryLock anotherCopy(true);
        ASSERT_EQ(anotherCopy.error(), 0u);
        platform::removeStaleStartAtLogonEntries();
        EXPECT_TRUE(fs::exists(entryPath(box))) << "removed under another copy's lock";
    }
    platform::removeStaleStartAtLogonEntries();
    EXPECT_FALSE(fs::exists(entryPath(box)));
}
#endif
