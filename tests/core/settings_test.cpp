/*
 * Checks where the settings file is placed and how it is read and written, using files made in a
 * Sandbox. A read passes a fallback along with the key, and getting that fallback back shows that
 * the text was refused or the key was absent. Writes are compared byte for byte or read back
 * through the same read functions. The last test, left out on Windows, runs a forked writer
 * against a reader in the parent; the two share only the file and its lock.
 */
#include "options/Settings.h"
#include "platform/platform.h"

#include "common/Error.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace velmora;
using velmora::test::Sandbox;

namespace {

const char* const kDefaultFile = "[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n";

} // namespace

TEST(SettingsPath, BesideTheProgramWithOneSeparator)
{
    const std::string sep(1, platform::pathSeparator());
    const std::string folder = sep + "opt" + sep + "velmora" + sep + "bin" + sep;
    EXPECT_EQ(settings::settingsPathFor(folder + "velmora"), folder + "settings.ini");
    // With the program directly in the root folder, the folder is the separator itself, so it must
    // be neither lost nor doubled.
    EXPECT_EQ(settings::settingsPathFor(sep + "velmora"), sep + "settings.ini");
}

TEST(SettingsPath, OverrideAndReturn)
{
    const std::string beside = settings::settingsPath();
    settings::overrideSettingsPath("/tmp/x/settings.ini");
    EXPECT_EQ(settings::settingsPath(), "/tmp/x/settings.ini");
    // An empty override brings back the computed path instead of setting an empty one. The
    // override outlives the call, so it has to be undone here.
    settings::overrideSettingsPath("");
    EXPECT_EQ(settings::settingsPath(), beside);
    const std::string sep(1, platform::pathSeparator());
    EXPECT_EQ(beside.find(sep + sep), std::string::npos) << beside;
}

TEST(SettingsRead, ValueForms)
{
    Sandbox box;
    const std::string path =
        box.writeFile("settings.ini", "[Settings]\r\n"
                                      "a=0x0A\r\nb=$ff\r\nc=5000\r\nd=abc\r\ne=\r\nf=2147483648\r\ng=0xFFFFFFFF\r\n"
                                      "h=-3\r\ni= 7\r\nj=7x\r\nk=X1F\r\nl=-2147483648\r\nm=0x100000000\r\n");
    // -99 appears nowhere in the file, so it can only be the fallback. Decimal must fit 32 signed
    // bits: 2147483648 is one too many and is refused. Hex may fill all 32 bits, so 0xFFFFFFFF
    // reads as -1, while 0x100000000 needs a 33rd bit and is refused.
    const struct {
        const char* key;
        std::int32_t expected;
    } cases[] = {{"a", 10}, {"b", 255}, {"c", 5000}, {"d", -99}, {"e", -99},       {"f", -99},       {"g", -1},
                 {"h", -3}, {"i", 7},   {"j", -99},  {"k", 31},  {"missing", -99}, {"l", INT32_MIN}, {"m", -99}};
    for (const auto& c : cases)
        EXPECT_EQ(settings::readInteger(path, c.key, -99), c.expected) << c.key;
}

TEST(SettingsRead, BooleansAreNumbersOtherThanZero)
{
    Sandbox box;
    const std::string path =
        box.writeFile("settings.ini", "[settings]\r\nTwo=2\r\nMinus=-1\r\nYes=yes\r\nHex=0x1\r\nZero=0\r\n");
    EXPECT_TRUE(settings::readBool(path, "two", false)); // names ignore case
    EXPECT_TRUE(settings::readBool(path, "Minus", false));
    EXPECT_FALSE(settings::readBool(path, "Yes", false));
    // Asked again with the opposite fallback: unreadable text gives whatever the caller passed,
    // not a fixed false.
    EXPECT_TRUE(settings::readBool(path, "Yes", true));
    EXPECT_TRUE(settings::readBool(path, "Hex", false));
    EXPECT_FALSE(settings::readBool(path, "Zero", true));
    EXPECT_FALSE(settings::readBool(box.path("absent.ini"), "Two", false));
}

TEST(SettingsRead, HostileFilesGiveDefaults)
{
    Sandbox box;
    std::string junk;
    // 131 is odd, so the sequence (7, 138, 13, ...) goes through all 256 byte values before
    // repeating, control characters and line ends included.
    for (int i = 0; i < 4096; ++i)
        junk.push_back(static_cast<char>((i * 131 + 7) % 256));
    const std::string longValue =
        "[Settings]\r\nDelay=" + std::string(10000, '9') + "\r\nDisplay=" + std::string(10000, ' ') + "2\r\n";
    const std::string files[] = {
        junk,
        longValue,
        "[Settings]\r\nDelay=5\r\n[Settings]\r\nDelay=6\r\nDisplay=99\r\n",
        std::string("[Settings]\r\nDelay=\0"
                    "5\r\n",
                    18),
        "\xEF\xBB\xBF[Settings]\nDelay=0x\n",
    };
    for (const std::string& contents : files) {
        const std::string path = box.writeFile("hostile.ini", contents);
        const std::int32_t delay = settings::readInteger(path, "Delay", 1);
        // One set of accepted results serves all the files: 1 is the fallback, and 5 or 6 leaves
        // open which of two duplicate sections wins.
        EXPECT_TRUE(delay == 1 || delay == 5 || delay == 6) << delay;
        EXPECT_FALSE(settings::readBool(path, "Random", false));
        const std::int32_t display = settings::readInteger(path, "Display", 0);
        EXPECT_TRUE(display == 0 || display == 2 || display == 99) << display;
    }
}

TEST(SettingsWrite, FromNothingGivesTheFiveLines)
{
    Sandbox box;
    const std::string path = box.path("settings.ini");
    settings::writeSettings(path, settings::Values{});
    EXPECT_EQ(Sandbox::readFile(path), kDefaultFile);

    // Saving over an existing file must replace the four values in place; comparing the whole text
    // would reveal a duplicated key or section.
    settings::writeSettings(path, {true, false, 1500, -1});
    EXPECT_EQ(Sandbox::readFile(path), "[Settings]\r\nRandom=1\r\nStartup=0\r\nDelay=1500\r\nDisplay=-1\r\n");
}

TEST(SettingsWrite, KeepsOtherSectionsAndKeys)
{
    Sandbox box;
    const std::string path =
        box.writeFile("settings.ini", "; mine\r\n[Other]\r\nx=1\r\n[settings]\r\nDELAY=9\r\nExtra=yes\r\n");
    settings::writeSettings(path, {false, true, 3, 2});
    const std::string text = Sandbox::readFile(path);
    for (const char* kept : {"; mine", "[Other]", "x=1", "Extra=yes"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    EXPECT_EQ(settings::readInteger(path, "Delay", 0), 3);
    EXPECT_EQ(settings::readInteger(path, "Display", 0), 2);
    EXPECT_TRUE(settings::readBool(path, "Startup", false));
    // Reading Delay back as 3 would not rule out a stale duplicate line, so the text itself is
    // searched.
    EXPECT_EQ(text.find("DELAY=9"), std::string::npos);
}

TEST(SettingsWrite, FailureNamesThePathText)
{
    Sandbox box;
    // The missing folder makes the write fail, and the doubled slash shows that the message quotes
    // the path as given, not tidied.
    const std::string path = box.path("missing-folder") + "//settings.ini";
    try {
        settings::writeSettings(path, settings::Values{});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
}

#ifndef _WIN32
// The four keys are one change: another copy that takes the settings lock, as every write does,
// never finds some keys of a save written and the others not yet.
TEST(SettingsWrite, AnotherCopyNeverSeesHalfASave)
{
    Sandbox box;
    const std::string path = box.path("settings.ini");
    settings::writeSettings(path, {true, true, 1, 1}); // each save: Random and Startup say whether Delay is odd
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (int i = 2; i < 60; ++i)
            settings::writeSettings(path, {i % 2 == 1, i % 2 == 1, i, i});
        // Leaves without running destructors or returning to the test runner, which belong to the
        // parent.
        _exit(0);
    }
    int samples = 0, halves = 0, status = 0;
    const std::string lockFile = box.path("data/velmora/settings.lock");
    // Zero means the writer is still running. The call that ends the loop also reaps it and fills
    // in the status checked below.
    while (waitpid(writer, &status, WNOHANG) == 0) {
        // Without O_CREAT, a lock file that is not there yet just skips this round, uncounted.
        const int fd = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX) == 0) {
            const std::int32_t delay = settings::readInteger(path, "Delay", 0);
            const bool random = settings::readBool(path, "Random", false);
            // The fallbacks disagree on purpose (0 against -1, random against its opposite), so
            // missing keys count as a half save too. Delay=8 beside Display=7 would be one.
            if (delay != settings::readInteger(path, "Display", -1) ||
                random != settings::readBool(path, "Startup", !random) || random != (delay % 2 == 1))
                ++halves;
            ++samples;
        }
        if (fd >= 0)
            close(fd);
        usleep(2000); // the writer's turn
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without a single locked read, zero halves would prove nothing.
    EXPECT_GT(samples, 0);
    EXPECT_EQ(halves, 0) << "of " << samples;
    EXPECT_EQ(settings::readInteger(path, "Display", 0), 59);
}
#endif
