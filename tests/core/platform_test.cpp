// The platform layer as the program sees it: profile functions, registry, files and their
// Windows error codes, directory enumeration. Everything runs inside a sandbox folder.

#include "platform/platform.h"

#include "common/Error.h"
#include "platform/FileErrors.h"
#include "common/Numbers.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>
#include <string>

#ifndef _WIN32
#include "platform/posix/Posix.h"

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace velmora;
using velmora::test::Sandbox;

// ---- numbers and messages ----------------------------------------------------------------------

TEST(Numbers, ReadsTheIntegerForms)
{
    // An empty optional means the whole text must be refused. Decimal text stops at the signed
    // 32-bit limits, so 2147483648 has no value, while hexadecimal text may fill all 32 bits and
    // is then taken as signed: $FFFFFFFF gives -1 and $80000000 gives INT32_MIN. Leading blanks
    // are accepted, a trailing blank is not. The last text is split into two literals because
    // "\xBF1" would be read as one hexadecimal escape.
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"  7", 7},
        {"+5", 5},
        {"-3", -3},
        {"007", 7},
        {"$A", 10},
        {"x1f", 31},
        {"X1F", 31},
        {"0x0A", 10},
        {"0XfF", 255},
        {"-$A", -10},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"$100000000", {}},
        {"", {}},
        {"-", {}},
        {"$", {}},
        {"0x", {}},
        {"12a", {}},
        {"yes", {}},
        {"1 ", {}},
        {"1.5", {}},
        {"\xEF\xBB\xBF"
         "1",
         {}},
    };
    // The text is printed between quotes so that a failure on blanks or on the empty text can be
    // recognised.
    for (const auto& c : cases)
        EXPECT_EQ(parseInteger32(c.text), c.value) << '"' << c.text << '"';
}

// The last character decides, compared with '.' (0x2E): 'i' and '3' are above it and get a stop,
// while ')' (0x29) and an apostrophe (0x27) are below it and do not. A text already ending in '.'
// is not above it either, so no second dot appears, and an empty text stays empty.
TEST(ErrorText, FullStopOnlyAfterCharactersAboveTheDot)
{
    EXPECT_EQ(withFullStop("Unable to write to x.ini"), "Unable to write to x.ini.");
    EXPECT_EQ(withFullStop("List index out of bounds (-1)"), "List index out of bounds (-1)");
    EXPECT_EQ(withFullStop("Failed to set data for 'Rezaradov'"), "Failed to set data for 'Rezaradov'");
    EXPECT_EQ(withFullStop("JPEG error #53"), "JPEG error #53.");
    EXPECT_EQ(withFullStop("Done."), "Done.");
    EXPECT_EQ(withFullStop(""), "");
}

// Callers put these messages inside longer sentences, as cannotOpenFile does, so a dot or line
// break at the end would show up in the result.
TEST(ErrorText, SystemMessagesHaveNoTrailingDotsOrBreaks)
{
    for (std::uint32_t code : {2u, 3u, 5u, 32u, 112u, 9999u}) {
        const std::string text = platform::systemErrorMessage(code);
        // This has to stop the test, because calling back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.back(), '.');
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    }
    // The expected text is built with systemErrorMessage, so the check holds whatever wording the
    // platform gives; a fixed wording is required only outside Windows.
    EXPECT_EQ(cannotOpenFile("/x/a.jpg", 2), "Cannot open file \"/x/a.jpg\". " + platform::systemErrorMessage(2));
#ifndef _WIN32
    EXPECT_EQ(platform::systemErrorMessage(2), "The system cannot find the file specified");
#endif
}

// ---- profile functions -------------------------------------------------------------------------

TEST(Profile, ReadsValuesAsWindowsDoes)
{
    Sandbox box;
    // The file is full of decoys: Delay under another section, a key behind a semicolon, and a
    // second section whose name differs only in case. Blanks around a key and its value are
    // dropped, as is one surrounding pair of single or double quotes, but a semicolon inside a
    // value belongs to the value.
    const std::string ini = box.writeFile("a.ini", "; comment\r\n"
                                                   "[Other]\r\nDelay=99\r\n"
                                                   "[settings]\r\n"
                                                   "  delay  =  5  \r\n"
                                                   "Quoted=\"a b\"\r\n"
                                                   "Single='x'\r\n"
                                                   "Semi=1 ; not a comment\r\n"
                                                   ";Random=1\r\n"
                                                   "Empty=\r\n"
                                                   "[Settings]\r\nLater=1\r\n");
    // Empty and Missing must stay distinct: a key that is present with nothing after the equals
    // sign gives an empty text, and the default is used only when the key is not found.
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        {"Delay", "5"},     {"DELAY", "5"}, {"Quoted", "a b"},   {"Single", "x"},   {"Semi", "1 ; not a comment"},
        {"Random", "dflt"}, {"Empty", ""},  {"Missing", "dflt"}, {"Later", "dflt"}, // only the first section of a name
                                                                                    // counts
    };
    // The section is asked for as "Settings" while the file spells it "[settings]", so section
    // names have to match without regard to case, like the keys.
    for (const auto& c : cases)
        EXPECT_EQ(platform::getProfileString("Settings", c.key, "dflt", ini), c.expected) << c.key;
    // A file that does not exist is no error for a reader; it gives the default.
    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "d", box.path("missing.ini")), "d");
}

// An overlong value is shortened rather than refused: 10000 characters come back as 2047, not as
// the empty default.
TEST(Profile, ValueIsCutToTheBuffer)
{
    Sandbox box;
    const std::string ini = box.writeFile("a.ini", "[S]\nK=" + std::string(10000, 'x') + "\n");
    EXPECT_EQ(platform::getProfileString("S", "K", "", ini).size(), 2047u);
}

TEST(Profile, WriterFromNothingAndInPlace)
{
    Sandbox box;
    const std::string ini = box.path("settings.ini");
    // The first write has to create both the file and the section; the later ones find the section
    // and add their key at its end. The order of the calls is therefore the order of the lines.
    for (const char* key : {"Random", "Startup", "Delay", "Display"})
        ASSERT_TRUE(platform::writeProfileString("Settings", key, std::string(key) == "Delay" ? "1" : "0", ini));
    // The comparison is byte for byte, which fixes the CRLF line ends and the absence of blanks
    // around the equals sign.
    EXPECT_EQ(Sandbox::readFile(ini), "[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n");

    // This file has bare LF line ends and spells the section and key in capitals. A write must
    // find both regardless of case, change the value where it stands, and put a new key after the
    // section's last key, before the blank line that separates it from [Tail].
    const std::string mixed =
        box.writeFile("mixed.ini", "; keep me\n[Top]\nA=1\n\n[SETTINGS]\nDELAY=7\nOther=x\n\n[Tail]\nB=2\n");
    ASSERT_TRUE(platform::writeProfileString("Settings", "Delay", "3", mixed));
    ASSERT_TRUE(platform::writeProfileString("Settings", "Random", "1", mixed));
    // The neighbouring sections are read back because a rewrite replaces the whole file, so a
    // mistake in one section could damage the others.
    EXPECT_EQ(platform::getProfileString("Top", "A", "", mixed), "1");
    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "", mixed), "3");
    EXPECT_EQ(platform::getProfileString("Tail", "B", "", mixed), "2");
#ifndef _WIN32
    // Wine drops blank lines and keeps a key's old spelling when it rewrites; Windows and we do not.
    EXPECT_EQ(Sandbox::readFile(mixed),
              "; keep me\r\n[Top]\r\nA=1\r\n\r\n[SETTINGS]\r\nDelay=3\r\nOther=x\r\nRandom=1\r\n\r\n[Tail]\r\nB=2\r\n");
#endif
}

TEST(Profile, WriteFailuresAreReported)
{
    Sandbox box;
    // A folder that does not exist (a regular file stands where the folder should be).
    box.writeFile("notafolder", "x");
    EXPECT_FALSE(platform::writeProfileString("S", "K", "V", box.path("notafolder/settings.ini")));
    // The writer does not create missing parent folders; it reports the failure instead.
    EXPECT_FALSE(platform::writeProfileString("S", "K", "V", box.path("missing/settings.ini")));
    // A value with a line break would forge further keys.
    EXPECT_FALSE(platform::writeProfileString("S", "K", "1\r\nStartup=1", box.path("s.ini")));
#ifndef _WIN32
    // Mode 0444 must be respected even by a writer that replaces the file: renaming a new file
    // over an old one needs rights on the folder, not on the old file, so the rename alone would
    // not be refused.
    const std::string readOnly = box.writeFile("ro.ini", "[S]\r\nK=1\r\n");
    chmod(readOnly.c_str(), 0444);
    EXPECT_FALSE(platform::writeProfileString("S", "K", "2", readOnly));
    // The refusal must also leave the old content whole, not truncated or half written.
    EXPECT_EQ(Sandbox::readFile(readOnly), "[S]\r\nK=1\r\n");
#endif
}

#ifndef _WIN32
// Two running copies writing at once: every write reads, changes and rewrites the whole file, so
// without a lock a copy writes back what it read before the other's value went in.
TEST(Profile, TwoWritersAtOnceKeepBothWritersValues)
{
    Sandbox box;
    const std::string ini = box.writeFile("settings.ini", "[Settings]\r\nDelay=1\r\n");
    // With 150 writes in each of two processes, the 300 rewrites of one file have ample chance to
    // overlap.
    constexpr int kKeys = 150;
    std::vector<pid_t> writers;
    // The prefixes keep the two sets of keys apart, so neither writer ever overwrites the other's
    // value and a missing key can only be a lost update.
    for (const std::string prefix : {"A", "B"}) {
        // Processes are used rather than threads because the lock has to work between separate
        // running copies of the program.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must leave through _exit. Returning would carry on with the test as a
            // second copy of the suite and run the destructor of its own copy of the sandbox while
            // the parent still uses the folder.
            for (int i = 0; i < kKeys; ++i)
                if (!platform::writeProfileString("Settings", prefix + std::to_string(i), "1", ini))
                    _exit(1);
            _exit(0);
        }
        writers.push_back(child);
    }
    // Both writers must have ended before the values are counted, or keys not yet written would
    // look lost.
    for (const pid_t writer : writers) {
        int status = 0;
        waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }
    // Missing keys are collected first so that a failure gives one message with the number lost
    // instead of up to 300 separate ones.
    std::vector<std::string> lost;
    for (const std::string prefix : {"A", "B"})
        for (int i = 0; i < kKeys; ++i)
            if (platform::getProfileString("Settings", prefix + std::to_string(i), "", ini) != "1")
                lost.push_back(prefix + std::to_string(i));
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(lost.empty()) << lost.size() << " values lost, the first " << lost.front();
    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "", ini), "1");

    // A lock that cannot be taken refuses the write rather than risk another copy's value.
    fs::remove(box.path("data/velmora/settings.lock"));
    // A folder in the lock file's place cannot be opened for writing as a file, even by root,
    // which a mere change of permissions would not guarantee. The lock file left by the earlier
    // writes has to go first, since the two share one name.
    fs::create_directory(box.path("data/velmora/settings.lock"));
    EXPECT_FALSE(platform::writeProfileString("Settings", "Delay", "2", ini));
    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "", ini), "1");
}
#endif

TEST(Profile, JunkAndHugeLinesGiveDefaults)
{
    Sandbox box;
    // The junk is the same on every run. 7919 is 239 modulo 256, an odd step, so the bytes go
    // 0x00, 0xEF, 0xDE and so on through all 256 values before repeating, zero bytes and line
    // breaks included.
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) & 0xFF);
    const std::string a = box.writeFile("junk.ini", junk);
    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "1", a), "1");
    // The section header is never closed and is followed by a single line of 100 MiB, so the
    // reader meets a broken header and an extreme line length in one file.
    const std::string b = box.writeFile("huge.ini", "[Settings\n" + std::string(100u << 20, 'z'));
    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "1", b), "1");
    // Junk does not make a file unwritable: the section is added to it and the value can then be
    // read back.
    EXPECT_TRUE(platform::writeProfileString("Settings", "Delay", "4", a));
    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "1", a), "4");
}

// ---- registry ----------------------------------------------------------------------------------

namespace {
// Gives a value as text, with two marker texts that tell a key that cannot be opened from a value
// that cannot be read, so that tests can compare one string. The key is opened and closed on each
// call, so an answer does not depend on a handle left open by the test. Opening also makes the
// registry load its stored data, which the tests on damaged and interrupted hives rely on.
std::string queryValue(const std::string& keyPath, const std::string& name)
{
    platform::RegKey key = nullptr;
    if (platform::regOpenKey(keyPath, platform::kKeyAllAccess, key) != 0)
        return "<no key>";
    std::string data;
    const auto rc = platform::regQueryString(key, name, data);
    // The key is closed before the result is looked at, so a missing value does not leak the
    // handle.
    platform::regCloseKey(key);
    return rc == 0 ? data : "<none>";
}
} // namespace

TEST(Registry, StandardKeysAndPersistence)
{
    Sandbox box;
    platform::RegKey key = nullptr;
    // A leading backslash is accepted here, and the queries below reach the same key without it
    // and in other capitals.
    ASSERT_EQ(platform::regOpenKey("\\Control Panel\\Desktop", platform::kKeyAllAccess, key), 0u);
    // The value holds backslashes and quotes on purpose, the characters that the hive's text
    // format has to escape.
    ASSERT_EQ(platform::regSetString(key, "Wallpaper", "C:\\a \"b\".bmp"), 0u);
    ASSERT_EQ(platform::regSetString(key, "WallpaperStyle", "2"), 0u);
    ASSERT_EQ(platform::regSetString(key, "wallpaperstyle", "0"), 0u); // names ignore case
    platform::regCloseKey(key);

    // The handle was closed above, so these answers come from what was stored and not from an open
    // key's state.
    EXPECT_EQ(queryValue("control panel\\DESKTOP", "WALLPAPER"), "C:\\a \"b\".bmp");
    EXPECT_EQ(queryValue("Control Panel\\Desktop", "WallpaperStyle"), "0");
    EXPECT_EQ(queryValue("Software\\Microsoft", "x"), "<none>"); // parents of standard keys exist
    EXPECT_EQ(queryValue("Software\\Nobody", "x"), "<no key>");

#ifndef _WIN32
    const std::string hive = Sandbox::readFile(box.path("data/velmora/registry/HKEY_CURRENT_USER.reg"));
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the file begins with this header.
    EXPECT_EQ(hive.rfind("REGEDIT4\r\n", 0), 0u);
    // In the file each backslash and each inner quote gains a backslash, so C:\a "b".bmp is stored
    // as C:\\a \"b\".bmp. The search text spans the key's header and the value line, so the value
    // must also stand under the right key.
    EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n\"Wallpaper\"=\"C:\\\\a \\\"b\\\".bmp\"\r\n"),
              std::string::npos);
#endif
}

TEST(Registry, CreateDeleteAndRefusedValues)
{
    Sandbox box;
    platform::RegKey key = nullptr;
    // On Windows the registry outlives the sandbox: a fresh key name each run.
    const std::string name = "Software\\Velmora Test " + std::to_string(platform::tickCount());
    // Opening must not create: the same name fails here and succeeds with regCreateKey on the next
    // line.
    EXPECT_NE(platform::regOpenKey(name, platform::kKeyAllAccess, key), 0u);
    ASSERT_EQ(platform::regCreateKey(name, platform::kKeyAllAccess, key), 0u);
    EXPECT_EQ(platform::regSetString(key, "A", "1"), 0u);
#ifndef _WIN32
    // The hive keeps each value on a line of its own, so a text with a line break is refused
    // rather than stored.
    EXPECT_EQ(platform::regSetString(key, "B", "line\nbreak"), platform::kErrorInvalidParameter);
#endif
    EXPECT_EQ(platform::regDeleteValue(key, "A"), 0u);
    // Deleting a value that is already gone is reported as an error, not passed over as success.
    EXPECT_NE(platform::regDeleteValue(key, "A"), 0u);
    platform::regCloseKey(key);
    EXPECT_EQ(queryValue(name, "A"), "<none>");
}

#ifndef _WIN32
TEST(Registry, DamagedHiveIsKeptAsideAndReplaced)
{
    // The three kinds of damage are a wrong header with control bytes, a key header cut off in the
    // middle, and a value that comes before any key. The length 11 is given because a string made
    // from the bare literal would end at its zero byte: it covers seven letters, three control
    // bytes and the literal's own terminator.
    for (const std::string& damage :
         {std::string("garbage\0\x01\x02", 11), std::string("REGEDIT4\r\n[HKEY_CURRENT_USER\\x"),
          std::string("REGEDIT4\r\n\"orphan\"=\"v\"\r\n")}) {
        // A new sandbox for each kind keeps the copy set aside in one round from satisfying the
        // check in the next.
        Sandbox box;
        const std::string hive = box.writeFile("data/velmora/registry/HKEY_CURRENT_USER.reg", damage);
        // This query is what loads the damaged hive. It must still find the standard key, only
        // without the value.
        EXPECT_EQ(queryValue("Control Panel\\Desktop", "Wallpaper"), "<none>");
        bool keptAside = false;
        // The name of the copy is matched by its ".damaged-" part only, and its content must equal
        // the damaged bytes exactly, so nothing the user had is lost.
        for (const auto& entry : fs::directory_iterator(box.path("data/velmora/registry")))
            if (entry.path().filename().string().find(".damaged-") != std::string::npos)
                keptAside = Sandbox::readFile(entry.path().string()) == damage;
        EXPECT_TRUE(keptAside);
        // The hive is already valid again although nothing has been set; opening a key was enough
        // to replace it.
        EXPECT_EQ(Sandbox::readFile(hive).rfind("REGEDIT4", 0), 0u);
    }
}

TEST(Registry, KilledWriterLeavesAWholeHive)
{
    Sandbox box;
    // The sandbox is kept across the rounds, so after the first one the child starts from the hive
    // that an earlier kill left behind.
    for (int round = 0; round < 5; ++round) {
        // Through this pipe the child reports that its first write is done. Without it the kill
        // could come before any hive exists, and the checks would have nothing to read.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            platform::RegKey key = nullptr;
            platform::regOpenKey("Control Panel\\Desktop", platform::kKeyAllAccess, key);
            // The loop has no end of its own; the kill is meant to land at an arbitrary point of
            // some write. Fifty names are reused, so the hive stops growing, and the letter
            // changes from write to write.
            for (int i = 0;; ++i) {
                platform::regSetString(key, "Counter" + std::to_string(i % 50), std::string(200, 'a' + i % 26));
                if (i == 0 && write(ready[1], "r", 1) != 1)
                    _exit(1);
            }
        }
        // The read blocks until the child has stored Counter0, which is why that value can be
        // demanded after the kill.
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        // The wait grows with the round, 5, 12, 19, 26 and 33 milliseconds, so that the kill falls
        // at different points.
        usleep(5000 + round * 7000);
        // SIGKILL cannot be caught, so the child has no chance to finish or tidy up its write.
        kill(child, SIGKILL);
        // Besides collecting the child, this makes sure it no longer runs when the hive is read.
        waitpid(child, nullptr, 0);
        const std::string text = Sandbox::readFile(box.path("data/velmora/registry/HKEY_CURRENT_USER.reg"));
        ASSERT_EQ(text.rfind("REGEDIT4\r\n", 0), 0u);
        // Guards the next line, where size() - 2 would wrap round on a shorter text.
        ASSERT_GE(text.size(), 2u);
        ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
        // Only the length is compared, since the letter depends on how far the child got; 200
        // characters mean the value is whole.
        EXPECT_EQ(queryValue("Control Panel\\Desktop", "Counter0").size(), 200u);
        // The order matters: the query above would have set a damaged hive aside and replaced it,
        // and this check would then find the copy.
        for (const auto& entry : fs::directory_iterator(box.path("data/velmora/registry")))
            EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos);
    }
}
#endif

#ifndef _WIN32
// ---- file locks ----------------------------------------------------------------------------------

namespace {

// Runs `write` in a child process and gives its exit status, or -1 when it had not ended after
// `limit` seconds (it is then killed): a write that waits without end must not hang the suite.
int exitStatusWithin(int limit, const std::function<int()>& write)
{
    // The callback runs in the child's copy of memory, so what it assigns is lost to the parent;
    // the exit status is the only way back.
    const pid_t child = fork();
    if (child == 0)
        _exit(write());
    int status = 0;
    // Polls every 50 milliseconds, that is 20 times a second, so a limit of 20 gives 400 polls.
    for (int tick = 0; tick < limit * 20; ++tick) {
        // 128 stands for a child ended by a signal, which keeps a crash apart from the 0 and 1
        // that the callbacks return.
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        usleep(50000);
    }
    // The second wait may block, because the killed child is certain to end, and it leaves no
    // zombie behind.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

} // namespace

// Another copy holding a lock for longer than a few seconds (or a lock server that never
// answers): the write fails with its usual error and the file stays, instead of hanging the
// window. A filesystem that keeps no locks at all (NFS without its lock service) is written
// without one.
TEST(FileLocks, AHeldLockFailsInTimeAndNoLocksAtAllWritesWithout)
{
    Sandbox box;
    const std::string ini = box.writeFile("settings.ini", "[Settings]\r\nDelay=1\r\n");
    {
        // The test process plays the other copy: it holds both locks for the length of this block
        // while the writes are tried in child processes.
        const platform::posix::FileLock settings(box.path("data/velmora"), "settings.lock", true);
        const platform::posix::RegistryLock registry(true);
        ASSERT_EQ(settings.error(), 0u);
        ASSERT_EQ(registry.error(), 0u);
        // The result is turned round: 0 means the write was refused, as it should be, and 1 means
        // it went through. A negative result means the time ran out, and the message tells the two
        // failures apart.
        const int profileWrite =
            exitStatusWithin(20, [&] { return platform::writeProfileString("Settings", "Delay", "2", ini) ? 1 : 0; });
        EXPECT_EQ(profileWrite, 0) << (profileWrite < 0 ? "waited without end" : "written under another's lock");
        const int registryWrite = exitStatusWithin(20, [] {
            platform::RegKey key = nullptr;
            // For the registry the refusal already comes when the key is opened, and it must carry
            // the sharing violation code.
            const std::uint32_t rc = platform::regOpenKey("Control Panel\\Desktop", platform::kKeyAllAccess, key);
            return rc == platform::kErrorSharingViolation ? 0 : 1;
        });
        EXPECT_EQ(registryWrite, 0) << (registryWrite < 0 ? "waited without end" : "another error");
    }
    // Read after the block has released the locks, so the old value shows that the refused write
    // left the file alone.
    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "", ini), "1");

    // This setting stays on until it is switched off below. The results in between are therefore
    // stored and judged afterwards; a failed ASSERT here would leave the test early with the
    // setting still on for later tests.
    platform::posix::refuseLocksAsANetworkFilesystemWould(true);
    const bool written = platform::writeProfileString("Settings", "Delay", "3", ini);
    platform::RegKey key = nullptr;
    std::uint32_t rc = platform::regOpenKey("Control Panel\\Desktop", platform::kKeyAllAccess, key);
    // rc keeps the first failure: the value is set only if the key opened, and its result then
    // takes the place of the earlier one.
    if (rc == 0) {
        rc = platform::regSetString(key, "Wallpaper", "/a.bmp");
        platform::regCloseKey(key);
    }
    platform::posix::refuseLocksAsANetworkFilesystemWould(false);
    EXPECT_TRUE(written);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "", ini), "3");
    EXPECT_EQ(queryValue("Control Panel\\Desktop", "Wallpaper"), "/a.bmp");
}
#endif

// ---- files and error codes ---------------------------------------------------------------------

TEST(Files, OpenErrorsUseWindowsCodes)
{
    Sandbox box;
    platform::InputFile in;
    // POSIX reports ENOENT both for a missing file and for a missing folder on the way to it,
    // while Windows has two codes. The layer has to find out which case it is.
    EXPECT_EQ(in.open(box.path("missing.lst")), platform::kErrorFileNotFound);
    EXPECT_EQ(in.open(box.path("nofolder/missing.lst")), platform::kErrorPathNotFound);
    EXPECT_EQ(in.open(box.root()), platform::kErrorAccessDenied); // a folder, even for root

    platform::SafeOutputFile out;
    // An output file reports a missing folder when it is created, not later at the first write or
    // the commit.
    EXPECT_EQ(out.create(box.path("nofolder/x.lst")), platform::kErrorPathNotFound);
#ifndef _WIN32
    const std::string readOnly = box.writeFile("ro.lst", "old");
    chmod(readOnly.c_str(), 0444);
    EXPECT_EQ(out.create(readOnly), platform::kErrorAccessDenied);
    // /dev/full opens normally and fails every write for lack of space, which gives a full disk
    // without filling one. Not every system has it, hence the check. The error must come from
    // write itself, not first at the commit.
    if (fs::exists("/dev/full")) {
        ASSERT_EQ(out.create("/dev/full"), 0u);
        EXPECT_EQ(out.write("abc", 3), platform::kErrorDiskFull);
        out.abandon();
    }
#endif
}

TEST(Files, SafeOutputReplacesOnlyOnCommit)
{
    Sandbox box;
    const std::string target = box.writeFile("list.lst", "previous");
    {
        // The inner block lets the object go out of scope without a commit, which must discard
        // what was written.
        platform::SafeOutputFile out;
        ASSERT_EQ(out.create(target), 0u);
        ASSERT_EQ(out.write("new", 3), 0u);
        // Until the commit, a reader of the target sees the old content in full.
        EXPECT_EQ(Sandbox::readFile(target), "previous");
    } // dropped without commit
    EXPECT_EQ(Sandbox::readFile(target), "previous");

    platform::SafeOutputFile out;
    ASSERT_EQ(out.create(target), 0u);
    ASSERT_EQ(out.write("0123456789", 10), 0u);
    // writeAt overwrites within what is already written: "ab" at offset 2 turns 0123456789 into
    // 01ab456789, and the length stays 10.
    ASSERT_EQ(out.writeAt(2, "ab", 2), 0u);
    ASSERT_EQ(out.commit(), 0u);
    EXPECT_EQ(Sandbox::readFile(target), "01ab456789");
    // This covers both outputs above, so neither the dropped one nor the committed one may leave
    // its temporary file.
    for (const auto& entry : fs::directory_iterator(box.root()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "temporary file left";
#ifndef _WIN32
    // Written through a link to the file it names; the mode survives.
    const std::string real = box.writeFile("real.lst", "x");
    chmod(real.c_str(), 0640);
    fs::create_symlink(real, box.path("link.lst"));
    // The same object is used again after its commit, which must leave it ready for another
    // create.
    ASSERT_EQ(out.create(box.path("link.lst")), 0u);
    ASSERT_EQ(out.write("y", 1), 0u);
    ASSERT_EQ(out.commit(), 0u);
    // Renaming a new file over the link's own path would have replaced the link with a regular
    // file.
    EXPECT_TRUE(fs::is_symlink(box.path("link.lst")));
    EXPECT_EQ(Sandbox::readFile(real), "y");
    struct stat st {};
    stat(real.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
}

#ifndef _WIN32
// New files get the permissions the user's file creation mask allows, and reading the mask never
// sets it, not even for a moment: a file another thread creates meanwhile would get the wrong
// permissions. The kernel's own view of the mask is watched while it is read again and again.
TEST(Files, TheUmaskIsReadWithoutChangingIt)
{
    Sandbox box;
    // umask returns the mask it replaces, which is put back at the end because the mask belongs to
    // the whole process.
    const mode_t before = umask(027);
    EXPECT_EQ(platform::posix::currentUmask(), 027u);
    platform::SafeOutputFile out;
    ASSERT_EQ(out.create(box.path("new.lst")), 0u);
    ASSERT_EQ(out.commit(), 0u);
    struct stat st {};
    ASSERT_EQ(stat(box.path("new.lst").c_str(), &st), 0);
    // A new file asks for 0666, and the mask 027 takes away group write and all rights of others:
    // 0666 & ~027 is 0640. The file stays empty, so a commit without a write is valid too.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    std::atomic<bool> done{false};
    std::atomic<int> seenChanged{0};
    // The watcher runs beside the reading loop and takes 300 samples of what the kernel reports,
    // since a mask changed and put back at once would not show afterwards.
    std::thread watcher([&] {
        for (int i = 0; i < 300; ++i) {
            const std::string status = Sandbox::readFile("/proc/self/status");
            // The search text includes the tab and both line breaks, so the field must be exactly
            // 0027.
            if (status.find("\nUmask:\t0027\n") == std::string::npos)
                ++seenChanged;
        }
        done = true;
    });
    // Keeps reading the mask for as long as the watcher samples it, so that the two overlap all
    // the way.
    while (!done)
        (void)platform::posix::currentUmask();
    watcher.join();
    umask(before);
    EXPECT_EQ(seenChanged, 0) << "the mask was changed while it was read";
}

// settings.ini and the registry hive kept elsewhere (a dotfiles folder) and linked into place:
// each rewrite goes to the file the link names and the link stays. A dangling link gets its file;
// one into a folder that is not there, or a loop, is a failure that leaves the links alone.
TEST(Files, RewritesGoThroughSymbolicLinks)
{
    Sandbox box;
    const std::string dotfiles = box.path("dotfiles");
    fs::create_directories(dotfiles);
    // The second link is relative to the folder that holds it, not to the working directory, and
    // names the same file as the first. Both cases therefore write into dotfiles/a.ini.
    struct Case {
        const char* name;
        std::string linkTarget; // "" for a loop of two links
        bool written;
    } cases[] = {
        {"to a file", box.writeFile("dotfiles/a.ini", "[Settings]\r\nDelay=7\r\n"), true},
        {"relative", "dotfiles/a.ini", true},
        {"dangling", dotfiles + "/new.ini", true},
        {"into a missing folder", box.path("nowhere/x.ini"), false},
        {"loop", "", false},
    };
    for (const Case& c : cases) {
        const std::string ini = box.path(std::string(c.name) + ".ini");
        // The first link is created while its target does not exist yet, which is allowed; the
        // second closes the circle.
        if (c.linkTarget.empty()) {
            fs::create_symlink(ini + ".other", ini);
            fs::create_symlink(ini, ini + ".other");
        } else {
            fs::create_symlink(c.linkTarget, ini);
        }
        EXPECT_EQ(platform::writeProfileString("Settings", "Random", "1", ini), c.written) << c.name;
        EXPECT_TRUE(fs::is_symlink(ini)) << c.name;
        // When the write failed, the read must give its default "0": a broken link counts as a
        // missing file.
        EXPECT_EQ(platform::getProfileString("Settings", "Random", "0", ini), c.written ? "1" : "0") << c.name;
    }
    // Two cases wrote the same key here, so Random must appear once and the Delay that was there
    // before must remain.
    EXPECT_EQ(Sandbox::readFile(dotfiles + "/a.ini"), "[Settings]\r\nDelay=7\r\nRandom=1\r\n");
    EXPECT_EQ(Sandbox::readFile(dotfiles + "/new.ini"), "[Settings]\r\nRandom=1\r\n");
    // A link into a missing folder must not make the writer create that folder.
    EXPECT_FALSE(fs::exists(box.path("nowhere")));

    const std::string hive = box.path("data/velmora/registry/HKEY_CURRENT_USER.reg");
    fs::create_directories(box.path("data/velmora/registry"));
    // The hive's link dangles when the key is first opened, so the registry has to create the file
    // at the far end.
    fs::create_symlink(dotfiles + "/hive.reg", hive);
    platform::RegKey key = nullptr;
    ASSERT_EQ(platform::regOpenKey("Control Panel\\Desktop", platform::kKeyAllAccess, key), 0u);
    ASSERT_EQ(platform::regSetString(key, "Wallpaper", "/x.bmp"), 0u);
    platform::regCloseKey(key);
    EXPECT_TRUE(fs::is_symlink(hive));
    EXPECT_NE(Sandbox::readFile(dotfiles + "/hive.reg").find("\"Wallpaper\"=\"/x.bmp\""), std::string::npos);
}
#endif

// ---- enumeration -------------------------------------------------------------------------------

TEST(Directory, MatchesIgnoringCaseAndReportsFolders)
{
    EXPECT_TRUE(platform::wildcardMatch("*.bmp", "A.BMP"));
    EXPECT_TRUE(platform::wildcardMatch("*.jpg", ".hidden.jpg"));
    EXPECT_FALSE(platform::wildcardMatch("*.bmp", "a.bmpx"));
    EXPECT_TRUE(platform::wildcardMatch("a?c*", "abcdef"));
    // There is no 'b' to be found, and a matcher that tried every way of dividing 200 letters
    // among six stars would take practically forever. The call has to return quickly as well as
    // correctly.
    EXPECT_FALSE(platform::wildcardMatch("*a*a*a*a*a*b", std::string(200, 'a')));
    // A Linux file name may hold a "*"; the pattern's "*" stays a wildcard there.
    EXPECT_TRUE(platform::wildcardMatch("*a", "*ba"));

    Sandbox box;
    box.writeFile("windows/one.BMP", "");
    box.writeFile("windows/.two.bmp", "");
    box.writeFile("windows/three.jpg", "");
    fs::create_directory(box.path("windows/folder.bmp"));
    platform::DirectoryEnumerator e;
    platform::FindData data;
    std::map<std::string, std::uint32_t> seen;
    for (bool ok = e.findFirst(box.windowsDir() + "/*.bmp", data); ok; ok = e.findNext(data))
        seen[data.name] = data.attributes;
    // The size is settled before the lookups below, because operator[] on the map would add a
    // missing name with attributes 0.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen["folder.bmp"] & platform::kAttributeDirectory);
    EXPECT_FALSE(seen["one.BMP"] & platform::kAttributeDirectory);
    EXPECT_TRUE(seen[".two.bmp"] & platform::kAttributeHidden);
    // The enumerator has just finished another folder; a new search in a missing one must fail,
    // not give entries from the old one.
    EXPECT_FALSE(e.findFirst(box.path("nothere") + "/*.bmp", data));
}

#ifndef _WIN32
// The start-up scan asks only for the kind of each entry, which the listing gives without a stat;
// links and read-only files are where a listing-only answer could go wrong.
TEST(Directory, KindFromTheListingAgreesWithTheFullAttributes)
{
    Sandbox box;
    const std::string dir = box.windowsDir();
    box.writeFile("windows/plain.bmp", "");
    chmod(box.writeFile("windows/locked.bmp", "").c_str(), 0444);
    fs::create_directory(dir + "/folder.bmp");
    fs::create_directory_symlink(dir + "/folder.bmp", dir + "/to-folder.bmp");
    fs::create_symlink(dir + "/plain.bmp", dir + "/to-file.bmp");
    fs::create_symlink(dir + "/gone", dir + "/dangling.bmp");
    box.writeFile("windows/.hidden.bmp", "");
    // Listed like any file, and never opened: the scan must not wait on it.
    ASSERT_EQ(mkfifo((dir + "/pipe.bmp").c_str(), 0600), 0);

    // Collects name and attributes for one level of detail. The pattern is in capitals while the
    // names are not, so matching without regard to case is covered here as well.
    const auto scan = [&](platform::FindDetail detail) {
        std::map<std::string, std::uint32_t> seen;
        platform::DirectoryEnumerator e;
        platform::FindData data;
        for (bool ok = e.findFirst(dir + "/*.BMP", data, detail); ok; ok = e.findNext(data))
            seen[data.name] = data.attributes;
        return seen;
    };
    const auto all = scan(platform::FindDetail::All);
    const auto kind = scan(platform::FindDetail::Kind);
    // Eight entries were made: two plain files, a folder, three links, a hidden file and a pipe.
    ASSERT_EQ(all.size(), 8u);
    ASSERT_EQ(kind.size(), all.size());
    for (const auto& [name, attributes] : all) {
        ASSERT_TRUE(kind.count(name)) << name;
        // The read-only bit is the one difference allowed between the two levels; folder and
        // hidden bits must agree, also for links.
        EXPECT_EQ(kind.at(name), attributes & ~platform::kAttributeReadOnly) << name;
    }
    // The folder bit follows the link to its target: set for a link to a folder, clear for one to
    // a file and for one that leads nowhere.
    EXPECT_TRUE(all.at("to-folder.bmp") & platform::kAttributeDirectory);
    EXPECT_FALSE(all.at("to-file.bmp") & platform::kAttributeDirectory);
    EXPECT_FALSE(all.at("dangling.bmp") & platform::kAttributeDirectory);
    EXPECT_TRUE(all.at("locked.bmp") & platform::kAttributeReadOnly);
}
#endif

TEST(Places, WindowsDirectoryAndClocks)
{
    Sandbox box;
#ifndef _WIN32
    EXPECT_EQ(platform::windowsDirectory(), box.windowsDir());
#endif
    EXPECT_FALSE(platform::windowsDirectory().empty());
    EXPECT_FALSE(platform::moduleFileName().empty());
    std::int64_t a = 0, b = 0;
    ASSERT_TRUE(platform::queryPerformanceCounter(a));
    ASSERT_TRUE(platform::queryPerformanceCounter(b));
    // Two readings in quick succession may be equal, so the clock is only required not to go
    // backwards.
    EXPECT_LE(a, b);
}

#ifndef _WIN32
// Started without HOME (a service, `env -i`), or with an empty or relative one, the per-user
// places are still the user's own home, never a folder every user may write.
TEST(Places, HomeFromThePasswordDatabaseWithoutHome)
{
    Sandbox box;
    // Both variables are removed so that the data and configuration folders have to be worked out
    // from the home folder.
    box.unsetEnv("XDG_DATA_HOME");
    box.unsetEnv("XDG_CONFIG_HOME");
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    // The cast gives the null pointer the same type as the two literals, without which the list
    // would have no common element type. Null stands for HOME not being set at all, which is a
    // different case from an empty one.
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        if (home)
            box.setEnv("HOME", home);
        else
            box.unsetEnv("HOME");
        EXPECT_EQ(platform::posix::homeFolder(), user->pw_dir) << (home ? home : "(unset)");
        EXPECT_EQ(platform::posix::dataHome(), std::string(user->pw_dir) + "/.local/share");
        EXPECT_EQ(platform::posix::configHome(), std::string(user->pw_dir) + "/.config");
    }
}

// A file dialog's first folder: XDG_PICTURES_DIR from user-dirs.dirs (the last line naming it
// counts, quoted, "$HOME/" or absolute), else from the environment, and the home folder when the
// folder named is not there.
TEST(Places, PicturesFolderFromTheUsersFolders)
{
    Sandbox box;
    box.unsetEnv("XDG_PICTURES_DIR");
    const std::string home = box.path("home");
    // These folders must really exist, since a folder that is not there makes the answer fall back
    // to the home folder.
    fs::create_directories(box.path("home/Bilder"));
    fs::create_directories(box.path("home/My \"Shots\""));
    fs::create_directories(box.path("elsewhere/pics"));
    const std::string elsewhere = box.path("elsewhere/pics");
    struct Case {
        const char* name;
        std::string userDirs;    // "": no file
        std::string environment; // "": not set
        std::string expected;
    };
    // In "the last line" the first entry names a missing folder and the second, which is indented,
    // names Bilder; the answer Bilder shows that the later line wins and that leading blanks are
    // allowed. A relative entry is passed over, and when the file and the environment both name a
    // folder, the file decides.
    const Case cases[] = {
        {"below home", "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "", home + "/Bilder"},
        {"absolute", "XDG_PICTURES_DIR=\"" + elsewhere + "\"\n", "", elsewhere},
        {"escaped quotes", "XDG_PICTURES_DIR=\"$HOME/My \\\"Shots\\\"\"\n", "", home + "/My \"Shots\""},
        {"the last line", "XDG_PICTURES_DIR=\"$HOME/gone\"\n  XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "",
         home + "/Bilder"},
        {"a folder that is gone", "XDG_PICTURES_DIR=\"$HOME/gone\"\n", "", home},
        {"the home folder itself", "XDG_PICTURES_DIR=\"$HOME\"\n", "", home},
        {"relative, ignored", "XDG_PICTURES_DIR=\"Bilder\"\n", "", home},
        {"other folders only", "XDG_DOWNLOAD_DIR=\"$HOME/Bilder\"\n", "", home},
        {"no file, the environment", "", elsewhere, elsewhere},
        {"the file before the environment", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", elsewhere, home + "/Bilder"},
        {"nothing", "", "", home},
    };
    for (const Case& c : cases) {
        // The file of the previous case has to go, or the cases without one would still read it.
        // The variable is likewise set or removed anew in every round.
        fs::remove(box.path("config/user-dirs.dirs"));
        if (!c.userDirs.empty())
            box.writeFile("config/user-dirs.dirs", c.userDirs);
        if (!c.environment.empty())
            box.setEnv("XDG_PICTURES_DIR", c.environment);
        else
            box.unsetEnv("XDG_PICTURES_DIR");
        EXPECT_EQ(platform::picturesFolder(), c.expected) << c.name;
    }
}

// The first start on Linux: the Windows directory the program makes receives links to the
// wallpapers the system ships, one distinct name each, so the start-up scan lists them. A folder
// that is already there, and one named by WINDIR, are left as they are.
TEST(Places, NewWindowsDirectoryLinksTheSystemsWallpapers)
{
    Sandbox box;
    box.unsetEnv("WINDIR");
    const std::string system = box.path("system");
    const std::string gnome = box.writeFile("system/backgrounds/gnome/adwaita-l.jpg", "x");
    box.writeFile("system/backgrounds/gnome/adwaita-d.png", "x"); // not a picture the scan takes
    box.writeFile("system/backgrounds/gnome/.hidden.jpg", "x");
    // Lies two folders deep and has a long extension in capitals: the search must go down, and the
    // link gets the plain ".jpg" that the scan asks for.
    const std::string nested = box.writeFile("system/backgrounds/mate/nature/Dune.JPEG", "x");
    const std::string bitmap = box.writeFile("system/backgrounds/old/tile.bmp", "x");
    // This file and the next share the name 1920x1080.jpg, so the name of the folder above
    // "contents" is put in front to tell them apart.
    const std::string next = box.writeFile("system/wallpapers/Next/contents/images/1920x1080.jpg", "x");
    const std::string other = box.writeFile("system/wallpapers/Other/contents/images/1920x1080.jpg", "x");
    box.writeFile("system/wallpapers/Other/contents/screenshot.jpg", "x"); // the package's preview
    // Differs from adwaita-l.jpg only in case. Names in the Windows directory are compared without
    // case, so the later one becomes "adwaita-L (2).jpg".
    const std::string loose = box.writeFile("system/wallpapers/adwaita-L.jpg", "x");
    const std::string base = box.writeFile("more/images/desktop-base/login.jpg", "x");
    // Named as the file the program converts JPEGs to: a link under that name would have every
    // apply write through it onto the system's own picture.
    const std::string own = box.writeFile("system/backgrounds/old/MyWallpaper.bmp", "x");
    const std::string ownLower = box.writeFile("more/images/desktop-base/mywallpaper.BMP", "x");
    // A folder and a pipe with picture names must not receive links, since only files can be
    // shown.
    fs::create_directories(box.path("system/backgrounds/folder.jpg"));
    ASSERT_EQ(mkfifo(box.path("system/backgrounds/pipe.jpg").c_str(), 0600), 0);
    // A second way to a picture that is already linked; the expected list has no entry for it, so
    // one picture gives one link.
    fs::create_symlink(next, box.path("more/images/desktop-base/desktop-background.jpg"));
    // Holds an absolute entry, a relative one that must be ignored and one with a trailing slash.
    // The order counts, because the picture found first gets the lower number when names clash.
    box.setEnv("XDG_DATA_DIRS", system + ":relative:" + box.path("more") + "/");

    // This first call is the one that creates the folder and fills it with links.
    const std::string windows = platform::windowsDirectory();
    EXPECT_EQ(windows, box.path("data/velmora/windows"));
    std::map<std::string, std::string> links;
    for (const auto& entry : fs::directory_iterator(windows)) {
        EXPECT_TRUE(entry.is_symlink()) << entry.path();
        links[entry.path().filename().string()] = fs::read_symlink(entry.path()).string();
    }
    // The name MyWallpaper.bmp counts as taken from the start: the first picture called that
    // becomes number 2 and the second, spelled in lower case, number 3, though no link has the
    // plain name.
    const std::map<std::string, std::string> expected = {
        {"adwaita-l.jpg", gnome},     {"Dune.jpg", nested},           {"tile.bmp", bitmap},
        {"Next 1920x1080.jpg", next}, {"Other 1920x1080.jpg", other}, {"adwaita-L (2).jpg", loose},
        {"login.jpg", base},          {"MyWallpaper (2).bmp", own},   {"mywallpaper (3).bmp", ownLower},
    };
    EXPECT_EQ(links, expected);

    // The links are listed again with the two patterns used for pictures, so a link whose name
    // neither pattern matches would make the count fall short.
    std::vector<std::string> scanned;
    platform::DirectoryEnumerator e;
    platform::FindData data;
    for (const char* pattern : {"/*.bmp", "/*.jpg"})
        for (bool ok = e.findFirst(windows + pattern, data); ok; ok = e.findNext(data))
            scanned.push_back(data.name);
    EXPECT_EQ(scanned.size(), expected.size());

    // One link is taken out to see whether a later call brings it back, which would undo what the
    // user removed.
    fs::remove(windows + "/tile.bmp");
    EXPECT_EQ(platform::windowsDirectory(), windows);
    EXPECT_FALSE(fs::exists(windows + "/tile.bmp")) << "an existing folder was filled again";
    box.setEnv("WINDIR", box.path("mine"));
    // The folder named by WINDIR exists before the call and is empty, so any link in it afterwards
    // would have come from the program.
    fs::create_directories(box.path("mine"));
    EXPECT_EQ(platform::windowsDirectory(), box.path("mine"));
    EXPECT_TRUE(fs::is_empty(box.path("mine")));
}
#endif

TEST(Files, PositionedReadLeavesTheSequentialPosition)
{
    Sandbox box;
    const std::string path = box.writeFile("rows.bin", "0123456789");
    platform::InputFile in;
    ASSERT_EQ(in.open(path), 0u);
    char buffer[8] = {};
    std::size_t got = 0;
    ASSERT_EQ(in.read(buffer, 2, got), 0u);
    // Asks for 8 bytes from offset 6 of a 10-byte file and gets 4. A short read at the end is a
    // success, and the count tells how much of the buffer is valid.
    ASSERT_EQ(in.readAt(6, buffer, 8, got), 0u);
    EXPECT_EQ(std::string(buffer, got), "6789"); // short only at the end of the file
    // The first read took 2 bytes, so this one must go on at offset 2 and give "234"; had readAt
    // moved the position, it would start elsewhere.
    ASSERT_EQ(in.read(buffer, 3, got), 0u);
    EXPECT_EQ(std::string(buffer, got), "234");
}
