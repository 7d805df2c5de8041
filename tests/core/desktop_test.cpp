// The desktop wallpaper call on Linux, against a private Xvfb server and the emulated registry.

#ifndef _WIN32

#include "platform/platform.h"
#include "platform/posix/desktop/DesktopBackend.h"
#include "platform/posix/desktop/FreshPicture.h"
#include "platform/posix/desktop/PcmanfmSettings.h"
#include "platform/posix/desktop/Placement.h"
#include "support/Require.h"
#include "support/Sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: Xlib defines macros such as None, Bool and Status that clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>

#include "platform/posix/XErrorTrap.h"

namespace fs = std::filesystem;
using namespace velmora;
using platform::desktop::monitorAreas;
using platform::desktop::placePicture;
using platform::desktop::Rect;
using platform::desktop::Size;
using platform::desktop::WallpaperStyle;

namespace {

// ---- Placement rule -----------------------------------------------------------------------

struct PlacementCase {
    const char* what;
    WallpaperStyle style;
    Size picture;
    Size monitor;
    int x, y;             // monitor pixel
    int sourceX, sourceY; // picture pixel it shows, -1 for background
};

TEST(DesktopPlacement, MapsMonitorPixelsToPicturePixels)
{
    const auto C = WallpaperStyle::Center;
    const auto T = WallpaperStyle::Tile;
    const auto S = WallpaperStyle::Stretch;
    const PlacementCase cases[] = {
        {"centre, smaller, first pixel", C, {100, 50}, {1920, 1080}, 910, 515, 0, 0},
        {"centre, smaller, last pixel", C, {100, 50}, {1920, 1080}, 1009, 564, 99, 49},
        {"centre, smaller, left margin", C, {100, 50}, {1920, 1080}, 909, 515, -1, 0},
        {"centre, smaller, right margin", C, {100, 50}, {1920, 1080}, 1010, 564, -1, 49},
        {"centre, smaller, below", C, {100, 50}, {1920, 1080}, 950, 565, 40, -1},
        {"centre, odd difference: spare pixel right", C, {101, 51}, {1920, 1080}, 909, 514, 0, 0},
        {"centre, odd difference: last pixel", C, {101, 51}, {1920, 1080}, 1009, 564, 100, 50},
        {"centre, odd difference: margin", C, {101, 51}, {1920, 1080}, 908, 513, -1, -1},
        {"centre, larger: cropped on all sides", C, {6000, 4000}, {1920, 1080}, 0, 0, 2040, 1460},
        {"centre, larger: bottom right", C, {6000, 4000}, {1920, 1080}, 1919, 1079, 3959, 2539},
        {"centre, larger by an odd amount", C, {1923, 1083}, {1920, 1080}, 0, 0, 1, 1},
        {"centre, larger by an odd amount: end", C, {1923, 1083}, {1920, 1080}, 1919, 1079, 1920, 1080},
        {"centre, wider but shorter", C, {3000, 10}, {1920, 1080}, 0, 535, 540, 0},
        {"centre, same size", C, {1920, 1080}, {1920, 1080}, 7, 9, 7, 9},
        {"tile, origin", T, {100, 50}, {1920, 1080}, 0, 0, 0, 0},
        {"tile, repeated", T, {100, 50}, {1920, 1080}, 250, 130, 50, 30},
        {"tile, partial last tile", T, {100, 50}, {1920, 1080}, 1919, 1079, 19, 29},
        {"tile, larger picture is cropped at the right and bottom",
         T,
         {3000, 2000},
         {1920, 1080},
         1919,
         1079,
         1919,
         1079},
        {"tile, one pixel", T, {1, 1}, {1920, 1080}, 1234, 567, 0, 0},
        {"stretch up, first pixel", S, {4, 3}, {1920, 1080}, 0, 0, 0, 0},
        {"stretch up, last pixel of first block", S, {4, 3}, {1920, 1080}, 479, 359, 0, 0},
        {"stretch up, first pixel of second block", S, {4, 3}, {1920, 1080}, 480, 360, 1, 1},
        {"stretch up, last pixel", S, {4, 3}, {1920, 1080}, 1919, 1079, 3, 2},
        {"stretch down, nearest pixel centre", S, {6000, 4000}, {1920, 1080}, 0, 0, 1, 1},
        {"stretch down, last pixel", S, {6000, 4000}, {1920, 1080}, 1919, 1079, 5998, 3998},
        {"stretch, same size is identity", S, {1920, 1080}, {1920, 1080}, 1000, 500, 1000, 500},
        {"stretch, one pixel picture", S, {1, 1}, {1920, 1080}, 1919, 1079, 0, 0},
        {"empty picture shows background", C, {0, 0}, {1920, 1080}, 960, 540, -1, -1},
        {"empty picture tiled shows background", T, {0, 0}, {1920, 1080}, 0, 0, -1, -1},
        {"empty picture stretched shows background", S, {0, 0}, {1920, 1080}, 0, 0, -1, -1},
        {"outside the monitor", S, {4, 3}, {1920, 1080}, 1920, -1, -1, -1},
        {"second monitor of a pair, centred on its own", C, {100, 50}, {1280, 1024}, 590, 487, 0, 0},
    };
    for (const PlacementCase& c : cases) {
        const auto p = placePicture(c.style, c.picture, c.monitor);
        EXPECT_EQ(p.x.source(c.x), c.sourceX) << c.what;
        EXPECT_EQ(p.y.source(c.y), c.sourceY) << c.what;
    }
}

TEST(DesktopPlacement, LargeCentredPictureNeedsOnlyTheVisibleRows)
{
    const auto p = placePicture(WallpaperStyle::Center, {6000, 4000}, {1920, 1080});
    std::map<int, int> rows;
    for (int y = 0; y < 1080; ++y)
        ++rows[p.y.source(y)];
    EXPECT_EQ(rows.size(), 1080u);
    EXPECT_EQ(rows.count(-1), 0u);
}

TEST(DesktopPlacement, MonitorAreas)
{
    struct Case {
        const char* what;
        Size root;
        std::vector<Rect> monitors;
        std::vector<Rect> expected;
    };
    const Case cases[] = {
        {"no monitors: the whole root", {1920, 1080}, {}, {{0, 0, 1920, 1080}}},
        {"two side by side",
         {3200, 1080},
         {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
         {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}},
        {"mirrored monitors overlap",
         {1920, 1080},
         {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
         {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}},
        {"clipped to the root", {1920, 1080}, {{-100, 1000, 400, 400}}, {{0, 1000, 300, 80}}},
        {"outside and empty monitors dropped",
         {1920, 1080},
         {{1920, 0, 100, 100}, {0, 0, 0, 500}, {10, 10, 20, 20}},
         {{10, 10, 20, 20}}},
        {"only unusable monitors: the whole root", {800, 600}, {{900, 0, 100, 100}}, {{0, 0, 800, 600}}},
        {"huge coordinates do not overflow", {800, 600}, {{2147483000, 0, 2000, 100}}, {{0, 0, 800, 600}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monitorAreas(c.root, c.monitors), c.expected) << c.what;
}

TEST(DesktopBackendChoice, DesktopFamilies)
{
    const std::pair<const char*, const char*> cases[] = {
        {"GNOME", "gnome"},
        {"ubuntu:GNOME", "gnome"},
        {"Budgie:GNOME", "gnome"},
        {"Unity", "gnome"},
        {"gnome-classic", "gnome"},
        {"X-Cinnamon", "cinnamon"},
        {"MATE", "mate"},
        {"KDE", "kde"},
        {"XFCE", "xfce"},
        {"", ""},
        {"GNOMEX", ""},
        {"LXQt:", "lxqt"},
        {"Openbox", ""},
        {"sway", "sway"},
        {"XFCE:MATE", "xfce"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(platform::desktop::desktopFamily(name), expected) << name;
}

// What is running decides before what the session is called; the name decides only when nothing
// of a known desktop runs, and then the desktop is not seen running (the root is painted too).
TEST(DesktopBackendChoice, WhatIsRunningBeforeWhatTheSessionIsCalled)
{
    using platform::desktop::DesktopChoice;
    using platform::desktop::DesktopFacts;
    struct Case {
        const char* name;
        DesktopFacts facts;
        DesktopChoice expected;
    };
    const Case cases[] = {
        {"nothing", {}, {"", false}},
        {"only the session's name", {{}, {}, "MATE", false}, {"mate", false}},
        {"caja on its bus", {{"org.mate.Caja", "ca.desrt.dconf"}, {}, "", false}, {"mate", true}},
        {"caja under a GNOME name", {{"org.mate.Caja"}, {}, "GNOME", false}, {"mate", true}},
        {"GNOME Shell with caja beside it", {{"org.mate.Caja", "org.gnome.Shell"}, {}, "", false}, {"gnome", true}},
        {"Cinnamon", {{"org.gnome.Shell", "org.Cinnamon"}, {}, "X-Cinnamon", false}, {"cinnamon", true}},
        {"xfdesktop's bus name", {{"org.xfce.xfdesktop"}, {}, "", false}, {"xfce", true}},
        {"xfdesktop's root window", {{}, {"XFCE_DESKTOP_WINDOW"}, "GNOME", false}, {"xfce", true}},
        {"caja's root window", {{}, {"CAJA_DESKTOP_WINDOW_ID"}, "", false}, {"mate", true}},
        {"nautilus's root window", {{}, {"NAUTILUS_DESKTOP_WINDOW_ID"}, "", false}, {"gnome", true}},
        {"Plasma", {{"org.kde.plasmashell"}, {}, "XFCE", false}, {"kde", true}},
        {"pcmanfm-qt", {{"org.pcmanfm.PCManFM"}, {}, "", false}, {"lxqt", true}},
        {"sway's socket", {{}, {}, "", true}, {"sway", true}},
        {"a bus name before the socket", {{"org.gnome.Shell"}, {}, "", true}, {"gnome", true}},
        {"unknown bus names", {{"org.freedesktop.Notifications"}, {}, "ubuntu:GNOME", false}, {"gnome", false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::desktop::chooseDesktop(c.facts), c.expected) << c.name;
}

// ---- pcmanfm-qt's settings file ----------------------------------------------------------

// Values as Qt's INI reader gives them back: a comma would make a list, a semicolon or an equals
// sign would end the value, and non-ASCII text is read as Latin-1 by pcmanfm-qt's Qt 5 unless
// escaped.
TEST(PcmanfmSettings, WritesValuesQtReadsBackUnchanged)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/home/a/MyWallpaper.bmp", "/home/a/MyWallpaper.bmp"},
        {"/my pictures/x.bmp", "/my pictures/x.bmp"},
        {"/a,b.bmp", "\"/a,b.bmp\""},
        {"/a;b=c.bmp", "\"/a;b=c.bmp\""},
        {" /lead", "\" /lead\""},
        {"/back\\slash\"quote", "/back\\\\slash\\\"quote"},
        {"/caf\xc3\xa9/x.bmp", "/caf\\xe9/x.bmp"},
        {"/\xc3\xa9"
         "a.bmp",
         "/\\xe9\\x61.bmp"}, // a hex digit after an escape would join it
        {"/\xf0\x9f\x98\x80", "/\\xd83d\\xde00"},
        {"/tab\there", "/tab\\x9here"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(platform::desktop::iniStringValue(value), expected) << value;
}

TEST(PcmanfmSettings, SetsTheDesktopValuesAndKeepsEveryOtherLine)
{
    const std::vector<std::pair<std::string, std::string>> values = {{"Wallpaper", "/w.bmp"},
                                                                     {"WallpaperMode", "tile"}};
    struct Case {
        const char* what;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"no file yet", "", "[Desktop]\nWallpaper=/w.bmp\nWallpaperMode=tile\n"},
        {"replaced where they stand",
         "[System]\nWallpaper=keep\n\n[Desktop]\nBgColor=#000000\nWallpaperMode=none\nWallpaper=/old.bmp\n"
         "Wallpaper=/dup.bmp\nShowHidden=false\n\n[Window]\nWidth=640\n",
         "[System]\nWallpaper=keep\n\n[Desktop]\nBgColor=#000000\nWallpaperMode=tile\nWallpaper=/w.bmp\n"
         "ShowHidden=false\n\n[Window]\nWidth=640\n"},
        {"added at the end of the section", "[Desktop]\nBgColor=#000000\n\n[Window]\nWidth=640\n",
         "[Desktop]\nBgColor=#000000\nWallpaper=/w.bmp\nWallpaperMode=tile\n\n[Window]\nWidth=640\n"},
        {"a section of its own", "[Window]\nWidth=640",
         "[Window]\nWidth=640\n\n[Desktop]\nWallpaper=/w.bmp\nWallpaperMode=tile\n"},
        {"CR LF kept", "[Desktop]\r\nWallpaper=/old.bmp\r\n",
         "[Desktop]\r\nWallpaper=/w.bmp\r\nWallpaperMode=tile\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::desktop::withIniValues(c.before, "Desktop", values), c.after) << c.what;

    bool found = false;
    EXPECT_EQ(platform::desktop::iniRawValue("[System]\nWallpaper=a\n[Desktop]\nWallpaper = b \n", "Desktop",
                                             "Wallpaper", found),
              "b");
    EXPECT_TRUE(found);
    platform::desktop::iniRawValue("[System]\nWallpaper=a\n", "Desktop", "Wallpaper", found);
    EXPECT_FALSE(found);
}

// GIO keeps its modules, settings backend and configuration folder for the whole process once
// it has seen them, so anything that reaches GSettings runs in a child with its own environment.
int inChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The user's settings file, on disk: only ever rewritten when read whole, through links, and never
// when this user may not write it. Modes mean nothing to root, so those cases run as "nobody".
TEST(PcmanfmSettings, KeepsTheUsersFile)
{
    namespace desktop = platform::desktop;
    test::Sandbox sandbox;
    const std::string text = "[Desktop]\nWallpaper=/old.bmp\n\n[Window]\nWidth=640\n";
    const fs::path dotfiles = sandbox.writeFile("dotfiles/settings.conf", text);
    const fs::path profile = sandbox.path("config/pcmanfm-qt/lxqt");
    fs::create_directories(profile);

    // Links are followed to the file they name, relative ones too, and a dangling one to where
    // its file would be.
    fs::create_symlink(dotfiles, profile / "absolute.conf");
    fs::create_symlink("../../../dotfiles/settings.conf", profile / "relative.conf");
    fs::create_symlink("absolute.conf", profile / "chain.conf");
    fs::create_symlink(sandbox.path("dotfiles/later.conf"), profile / "dangling.conf");
    fs::create_symlink("loop.conf", profile / "loop.conf");
    EXPECT_EQ(desktop::settingsFileTarget(profile / "absolute.conf"), dotfiles);
    EXPECT_EQ(desktop::settingsFileTarget(profile / "relative.conf"), dotfiles);
    EXPECT_EQ(desktop::settingsFileTarget(profile / "chain.conf"), dotfiles);
    EXPECT_EQ(desktop::settingsFileTarget(profile / "dangling.conf"), fs::path(sandbox.path("dotfiles/later.conf")));
    EXPECT_EQ(desktop::settingsFileTarget(profile / "plain.conf"), profile / "plain.conf");
    EXPECT_EQ(desktop::settingsFileTarget(profile / "loop.conf"), fs::path());

    // Written through: the link stays a link, the target gets the text and keeps its mode.
    fs::permissions(dotfiles, fs::perms(0640));
    std::string read;
    const fs::path target = desktop::settingsFileTarget(profile / "chain.conf");
    ASSERT_TRUE(desktop::readSettingsForUpdate(target, read));
    EXPECT_EQ(read, text);
    ASSERT_TRUE(desktop::replaceSettingsFile(target, desktop::withIniValues(read, "Desktop", {{"Wallpaper", "/w"}})));
    EXPECT_TRUE(fs::is_symlink(profile / "chain.conf"));
    EXPECT_EQ(test::Sandbox::readFile(dotfiles.string()), "[Desktop]\nWallpaper=/w\n\n[Window]\nWidth=640\n");
    EXPECT_EQ(fs::status(dotfiles).permissions(), fs::perms(0640));
    // A dangling link's file is made where the link points.
    const fs::path later = desktop::settingsFileTarget(profile / "dangling.conf");
    ASSERT_TRUE(desktop::readSettingsForUpdate(later, read));
    EXPECT_EQ(read, "");
    ASSERT_TRUE(desktop::replaceSettingsFile(later, "[Desktop]\n"));
    EXPECT_TRUE(fs::is_symlink(profile / "dangling.conf"));
    EXPECT_EQ(test::Sandbox::readFile(sandbox.path("dotfiles/later.conf")), "[Desktop]\n");

    // What cannot be read whole is not the file to rewrite.
    fs::create_directories(profile / "folder.conf");
    EXPECT_FALSE(desktop::readSettingsForUpdate(profile / "folder.conf", read));
    ASSERT_EQ(mkfifo((profile / "pipe.conf").c_str(), 0600), 0);
    EXPECT_FALSE(desktop::readSettingsForUpdate(profile / "pipe.conf", read)); // and returns at once

    // As an ordinary user: a file it may not read or write, or in a folder it may not write.
    const uid_t nobody = 65534;
    const std::string folder = sandbox.path("nobody");
    fs::create_directories(folder + "/locked");
    const std::pair<const char*, mode_t> files[] = {
        {"unreadable.conf", 0000}, {"read-only.conf", 0444}, {"writable.conf", 0644}, {"locked/in-folder.conf", 0644}};
    for (const auto& [name, mode] : files) {
        const std::string file = sandbox.writeFile("nobody/" + std::string(name), text);
        ASSERT_EQ(chown(file.c_str(), nobody, nobody), 0);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
    }
    ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod((folder + "/locked").c_str(), 0555), 0);
    const int verdicts = inChild([&] {
        if (getuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
            return 255;
        int bits = 0;
        for (std::size_t i = 0; i < std::size(files); ++i) {
            std::string got;
            if (desktop::readSettingsForUpdate(folder + "/" + files[i].first, got))
                bits |= 1 << i;
        }
        return bits;
    });
    EXPECT_EQ(verdicts, 1 << 2) << "only the writable file in a writable folder may be rewritten";
}

// ---- Names handed to desktops ----------------------------------------------------------

// Every change gets a name the desktop has not seen; once the desktop names the new one, only it
// and the one shown before stay (names made meanwhile by another copy too), and a name no desktop
// was given goes.
TEST(DesktopPictureNames, EachChangeANewNameAndOnlyWhatTheDesktopMayShowKept)
{
    namespace desktop = platform::desktop;
    test::Sandbox sandbox;
    const std::string picture = sandbox.writeFile("windows/MyWallpaper.bmp", "bitmap");
    const std::string folder = desktop::desktopPictureFolder("gnome");
    EXPECT_EQ(fs::path(folder), fs::path(sandbox.path("data/velmora/desktops/gnome")));
    const std::string foreign = sandbox.writeFile("data/velmora/desktops/gnome/wallpaper-notes.bmp", "mine");

    std::vector<std::string> links;
    for (int i = 0; i < 4; ++i)
        links.push_back(desktop::freshPictureLink(picture, folder));
    for (std::size_t i = 0; i < links.size(); ++i) {
        ASSERT_FALSE(links[i].empty());
        EXPECT_EQ(fs::path(links[i]).parent_path(), fs::path(folder));
        EXPECT_EQ(fs::read_symlink(links[i]), fs::path(picture));
        if (i > 0) {
            EXPECT_GT(fs::path(links[i]).filename().string(), fs::path(links[i - 1]).filename().string());
        }
    }
    desktop::keepShownPicture(links[2]);
    EXPECT_FALSE(fs::exists(fs::symlink_status(links[0])));
    EXPECT_TRUE(fs::exists(fs::symlink_status(links[1]))) << "the desktop may still fade from it";
    EXPECT_TRUE(fs::exists(fs::symlink_status(links[2])));
    EXPECT_TRUE(fs::exists(fs::symlink_status(links[3]))) << "another copy may be handing it over";
    desktop::discardPicture(links[3]);
    EXPECT_FALSE(fs::exists(fs::symlink_status(links[3])));
    desktop::discardPicture(foreign);
    EXPECT_TRUE(fs::exists(foreign));

    // A composed picture gets a fresh name from the same series.
    const std::string composed = desktop::freshPicturePath(folder);
    EXPECT_GT(fs::path(composed).filename().string(), fs::path(links[3]).filename().string());

    // A picture whose name is not UTF-8 gets a link that is; in a folder that is not, none.
    const std::string latin1 = sandbox.writeFile("pictures/caf\xe9.bmp", "bitmap");
    const std::string name = desktop::desktopPictureName(latin1, desktop::desktopPictureFolder("mate"));
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(sandbox.path("data/velmora/desktops/mate")));
    EXPECT_EQ(fs::read_symlink(name), fs::path(latin1));
    sandbox.setEnv("XDG_DATA_HOME", sandbox.path("data-\xe9"));
    EXPECT_EQ(desktop::desktopPictureName(latin1, desktop::desktopPictureFolder("mate")), "");
    EXPECT_TRUE(fs::is_empty(sandbox.path("data-\xe9/velmora/desktops/mate")));
}

// ---- Test environment ---------------------------------------------------------------------

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const char* value)
    {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// A server started for one test that announces itself with one line on a descriptor it is
// given (the "{fd}" argument), and is stopped when the test ends.
class Daemon {
public:
    Daemon(const std::string& programName, std::vector<std::string> args)
    {
        const std::string program = findProgram(programName);
        if (program.empty())
            return;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        args.insert(args.begin(), program);
        for (std::string& a : args) {
            if (const std::size_t at = a.find("{fd}"); at != std::string::npos)
                a.replace(at, 4, std::to_string(fds[1]));
        }
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        m_pid = fork();
        if (m_pid == 0) {
            fcntl(fds[1], F_SETFD, 0); // the one descriptor the server keeps
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            return;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        while (poll(&pfd, 1, 20000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            m_line += c;
        }
        close(fds[0]);
    }
    ~Daemon()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    bool running() const { return !m_line.empty(); }
    const std::string& announcement() const { return m_line; }

private:
    pid_t m_pid = -1;
    std::string m_line;
};

// A private X server. -noreset keeps the root pixmap alive when the last client leaves, as a
// real session does; -displayfd lets the server pick a free display and say when it is ready.
class Xvfb : public Daemon {
public:
    explicit Xvfb(const std::string& screen)
        : Daemon("Xvfb", {"-displayfd", "{fd}", "-noreset", "-nolisten", "tcp", "-screen", "0", screen})
    {
    }
    std::string display() const { return ":" + announcement(); }
};

// A private session bus. Services it starts on demand (xfconfd) inherit this process's
// environment, so start it inside the sandbox.
class SessionBusDaemon : public Daemon {
public:
    SessionBusDaemon() : Daemon("dbus-daemon", {"--session", "--nofork", "--print-address={fd}"}) {}
    const std::string& address() const { return announcement(); }
};

// Runs a program to its end; its output when it succeeds, nullopt otherwise.
std::optional<std::string> runProgram(const std::string& programName, std::vector<std::string> args)
{
    const std::string program = findProgram(programName);
    int fds[2];
    if (program.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

// A BMP whose every pixel says where it is: red = x & 255, green = y & 255, blue = the high
// bits of both (up to 2047), so any pixel read back from the screen names the picture pixel it came from.
std::uint32_t patternColour(int x, int y)
{
    // The top blue bit keeps every pixel apart from the black background.
    return std::uint32_t(x & 0xFF) << 16 | std::uint32_t(y & 0xFF) << 8 | 0x80 | std::uint32_t((x >> 8) & 0x7) << 3 |
           std::uint32_t((y >> 8) & 0x7);
}

std::string bmpFile(int width, int height, int bits, const std::function<std::uint32_t(int, int)>& colour)
{
    const std::size_t stride = ((std::size_t(width) * bits + 31) / 32) * 4;
    const std::size_t dataSize = stride * std::size_t(height);
    std::string out;
    auto put16 = [&](std::uint32_t v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); };
    auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    out += "BM";
    put32(std::uint32_t(14 + 40 + dataSize));
    put32(0);
    put32(14 + 40);
    put32(40);
    put32(std::uint32_t(width));
    put32(std::uint32_t(height));
    put16(1);
    put16(std::uint32_t(bits));
    put32(0);
    put32(std::uint32_t(dataSize));
    put32(0), put32(0), put32(0), put32(0);
    for (int y = height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            row += char(c & 0xFF), row += char((c >> 8) & 0xFF), row += char((c >> 16) & 0xFF);
            if (bits == 32)
                row += '\0';
        }
        row.resize(stride, '\0');
        out += row;
    }
    return out;
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Counts X errors instead of ending the test program, so a missing pixmap is a failed check.
class XErrorCounter {
public:
    XErrorCounter() : m_previous(XSetErrorHandler(&count)) { s_errors = 0; }
    ~XErrorCounter() { XSetErrorHandler(m_previous); }
    XErrorCounter(const XErrorCounter&) = delete;
    XErrorCounter& operator=(const XErrorCounter&) = delete;
    int errors() const { return s_errors; }

private:
    static int count(Display*, XErrorEvent*)
    {
        ++s_errors;
        return 0;
    }
    static inline int s_errors = 0;
    XErrorHandler m_previous;
};

Pixmap pixmapProperty(Display* d, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    Pixmap result = None;
    const Atom atom = XInternAtom(d, name, True);
    if (atom != None &&
        XGetWindowProperty(d, DefaultRootWindow(d), atom, 0, 1, False, AnyPropertyType, &type, &format, &items,
                           &remaining, &data) == Success &&
        data) {
        if (type == XA_PIXMAP && format == 32 && items == 1)
            result = *reinterpret_cast<Pixmap*>(data);
        XFree(data);
    }
    return result;
}

struct RootState {
    Pixmap rootPmap = None;
    Pixmap esetroot = None;
};

RootState rootState()
{
    DisplayPtr d(XOpenDisplay(nullptr));
    if (!d)
        return {};
    return {pixmapProperty(d.get(), "_XROOTPMAP_ID"), pixmapProperty(d.get(), "ESETROOT_PMAP_ID")};
}

// True while some client still holds the pixmap.
bool pixmapExists(Pixmap pixmap)
{
    XErrorCounter trap;
    DisplayPtr d(XOpenDisplay(nullptr));
    if (!d)
        return false;
    Window root;
    int x, y;
    unsigned w, h, border, depth;
    const Status status = XGetGeometry(d.get(), pixmap, &root, &x, &y, &w, &h, &border, &depth);
    XSync(d.get(), False);
    return status && trap.errors() == 0;
}

// Pixel values at points of the root pixmap (or of the root window itself); empty on failure.
std::vector<unsigned long> pixelsAt(const std::vector<std::pair<int, int>>& points, bool rootWindow = false)
{
    XErrorCounter trap;
    DisplayPtr d(XOpenDisplay(nullptr));
    std::vector<unsigned long> result;
    if (!d)
        return result;
    const Drawable drawable = rootWindow ? DefaultRootWindow(d.get()) : pixmapProperty(d.get(), "_XROOTPMAP_ID");
    if (drawable == None)
        return result;
    for (const auto& [x, y] : points) {
        XImage* image = XGetImage(d.get(), drawable, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return {};
        result.push_back(XGetPixel(image, 0, 0));
        XDestroyImage(image);
    }
    return result;
}

void setStyle(const char* wallpaperStyle, const char* tileWallpaper)
{
    platform::RegKey key = nullptr;
    ASSERT_EQ(platform::regOpenKey("Control Panel\\Desktop", platform::kKeyAllAccess, key), 0u);
    ASSERT_EQ(platform::regSetString(key, "WallpaperStyle", wallpaperStyle), 0u);
    ASSERT_EQ(platform::regSetString(key, "TileWallpaper", tileWallpaper), 0u);
    platform::regCloseKey(key);
}

std::string registryWallpaper()
{
    platform::RegKey key = nullptr;
    std::string value;
    if (platform::regOpenKey("Control Panel\\Desktop", platform::kKeyRead, key) == 0) {
        if (platform::regQueryString(key, "Wallpaper", value) != 0)
            value = "<missing>";
        platform::regCloseKey(key);
    }
    return value;
}

class DesktopX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new Xvfb("1920x1080x24"); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        VELMORA_NEEDS(s_server->running(), "Xvfb (package xvfb)");
        m_env.set("DISPLAY", s_server->display().c_str());
        m_env.set("WAYLAND_DISPLAY", nullptr);
        m_env.set("XDG_SESSION_TYPE", nullptr);
    }

    static inline Xvfb* s_server = nullptr;
    test::Sandbox m_sandbox; // before m_env: the sandbox's variables are restored last
    ScopedEnv m_env;
};

constexpr unsigned long kBlack = 0;

TEST_F(DesktopX11, ShowsEachStyleOnTheRootPixmapAndWindow)
{
    struct Point {
        int x, y;
        int sourceX, sourceY; // -1: black
    };
    struct Case {
        const char* what;
        int bits;
        const char* wallpaperStyle;
        const char* tileWallpaper;
        int width, height;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {"32-bit centred, odd size",
         32,
         "0",
         "0",
         101,
         51,
         {{909, 514, 0, 0},
          {1009, 564, 100, 50},
          {959, 539, 50, 25},
          {908, 514, -1, -1},
          {1010, 564, -1, -1},
          {0, 0, -1, -1},
          {1919, 1079, -1, -1}}},
        {"24-bit centred, larger than the screen",
         24,
         "0",
         "0",
         1923,
         1083,
         {{0, 0, 1, 1}, {1919, 1079, 1920, 1080}, {700, 300, 701, 301}}},
        {"24-bit tiled",
         24,
         "0",
         "1",
         100,
         50,
         {{0, 0, 0, 0}, {250, 130, 50, 30}, {1919, 1079, 19, 29}, {99, 49, 99, 49}}},
        {"32-bit stretched",
         32,
         "2",
         "0",
         4,
         3,
         {{0, 0, 0, 0}, {479, 359, 0, 0}, {480, 360, 1, 1}, {1919, 1079, 3, 2}}},
        {"24-bit stretched wins over the tile flag", 24, "2", "1", 4, 3, {{1919, 0, 3, 0}, {0, 1079, 0, 2}}},
        {"unknown style values centre", 24, "7", "x", 101, 51, {{909, 514, 0, 0}, {0, 0, -1, -1}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_sandbox.writeFile("pictures/p" + std::to_string(++n) + ".bmp",
                                                     bmpFile(c.width, c.height, c.bits, patternColour));
        setStyle(c.wallpaperStyle, c.tileWallpaper);
        ASSERT_TRUE(platform::setDesktopWallpaper(path));
        EXPECT_EQ(registryWallpaper(), path);

        std::vector<std::pair<int, int>> points;
        std::vector<unsigned long> expected;
        for (const Point& p : c.points) {
            points.emplace_back(p.x, p.y);
            expected.push_back(p.sourceX < 0 ? kBlack : patternColour(p.sourceX, p.sourceY));
        }
        EXPECT_EQ(pixelsAt(points), expected) << "root pixmap";
        EXPECT_EQ(pixelsAt(points, true), expected) << "root window";
    }
}

// Bytes this process has read so far, from any file or socket.
std::uint64_t bytesReadByProcess()
{
    const std::string io = test::Sandbox::readFile("/proc/self/io");
    const std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

TEST(DesktopRows, ReadsOnlyTheRowsThatShow)
{
    if (bytesReadByProcess() == 0)
        GTEST_SKIP() << "no /proc/self/io";
    test::Sandbox sandbox;
    // A small screen keeps the file small: 16 of 4000 rows show.
    Xvfb server("64x16x24");
    VELMORA_NEEDS(server.running(), "Xvfb (package xvfb)");
    ScopedEnv env;
    env.set("DISPLAY", server.display().c_str());
    const std::string path = sandbox.writeFile("tall.bmp", bmpFile(200, 4000, 24, patternColour));
    const std::uint64_t fileSize = fs::file_size(path);
    setStyle("0", "0");
    const std::uint64_t before = bytesReadByProcess();
    ASSERT_TRUE(platform::setDesktopWallpaper(path));
    const std::uint64_t read = bytesReadByProcess() - before;
    // Each row read may fill a whole stream buffer, so allow far more than 16 rows of 600 bytes.
    EXPECT_LT(read, fileSize / 4) << read << " of " << fileSize << " bytes read";
    EXPECT_EQ(pixelsAt({{0, 0}, {63, 15}}),
              (std::vector<unsigned long>{patternColour(68, 1992), patternColour(131, 2007)}));
}

// Our earlier picture from a process that has ended (the applier, an earlier run of the program)
// goes as well.
TEST_F(DesktopX11, NextChangeFreesOurPictureLeftByAnEndedProcess)
{
    const std::string path = m_sandbox.writeFile("p.bmp", bmpFile(8, 8, 24, patternColour));
    ASSERT_EQ(inChild([&] { return platform::setDesktopWallpaper(path) ? 0 : 1; }), 0);
    const Pixmap earlier = rootState().rootPmap;
    ASSERT_TRUE(pixmapExists(earlier));
    ASSERT_TRUE(platform::setDesktopWallpaper(path));
    EXPECT_FALSE(pixmapExists(earlier)) << "the ended process's picture is still allocated";
}

TEST_F(DesktopX11, NextChangeFreesThePreviousPixmap)
{
    const std::string red = m_sandbox.writeFile("red.bmp", bmpFile(8, 8, 24, [](int, int) { return 0xFF0000u; }));
    const std::string blue = m_sandbox.writeFile("blue.bmp", bmpFile(8, 8, 32, [](int, int) { return 0x0000FFu; }));
    setStyle("2", "0");

    ASSERT_TRUE(platform::setDesktopWallpaper(red));
    const RootState first = rootState();
    ASSERT_NE(first.rootPmap, Pixmap(None));
    EXPECT_EQ(first.esetroot, first.rootPmap);

    ASSERT_TRUE(platform::setDesktopWallpaper(blue));
    const RootState second = rootState();
    ASSERT_NE(second.rootPmap, Pixmap(None));
    EXPECT_NE(second.rootPmap, first.rootPmap);
    EXPECT_EQ(second.esetroot, second.rootPmap);
    EXPECT_EQ(pixelsAt({{5, 5}, {1900, 1000}}), (std::vector<unsigned long>{0x0000FF, 0x0000FF}));

    // The first pixmap's client is gone, so its id no longer names anything.
    EXPECT_FALSE(pixmapExists(first.rootPmap)) << "the first wallpaper's pixmap is still allocated";
    EXPECT_TRUE(pixmapExists(second.rootPmap));
}

TEST_F(DesktopX11, LeavesAForeignPixmapAlone)
{
    // A root pixmap named only by _XROOTPMAP_ID belongs to a client that did not hand it over.
    DisplayPtr other(XOpenDisplay(nullptr));
    ASSERT_TRUE(other);
    const Window root = DefaultRootWindow(other.get());
    const Pixmap foreign = XCreatePixmap(other.get(), root, 4, 4, 24);
    const Atom rootPmap = XInternAtom(other.get(), "_XROOTPMAP_ID", False);
    const Atom esetroot = XInternAtom(other.get(), "ESETROOT_PMAP_ID", False);
    XChangeProperty(other.get(), root, rootPmap, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&foreign), 1);
    XDeleteProperty(other.get(), root, esetroot);
    XSync(other.get(), False);

    const std::string path = m_sandbox.writeFile("p.bmp", bmpFile(8, 8, 24, patternColour));
    ASSERT_TRUE(platform::setDesktopWallpaper(path));

    // Its owner was not killed: the pixmap is still there.
    EXPECT_TRUE(pixmapExists(foreign));
    EXPECT_NE(rootState().rootPmap, foreign);
}

// Another program that names its own pixmap in both root properties, from a process of its own:
// it stays connected (a setter running on without a window) until `stop()`, or hands the pixmap
// over with RetainPermanent and exits at once.
class OtherSetter {
public:
    enum class Then { StayConnected, Exit };
    explicit OtherSetter(Then then)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            Display* d = XOpenDisplay(nullptr);
            Pixmap own = None;
            if (d) {
                const Window root = DefaultRootWindow(d);
                own = XCreatePixmap(d, root, 4, 4, 24);
                for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
                    XChangeProperty(d, root, XInternAtom(d, name, False), XA_PIXMAP, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&own), 1);
                if (then == Then::Exit)
                    XSetCloseDownMode(d, RetainPermanent);
                XSync(d, False);
            }
            if (write(ready[1], &own, sizeof own) != sizeof own)
                _exit(1);
            if (then == Then::StayConnected)
                pause();
            if (d)
                XCloseDisplay(d);
            _exit(0);
        }
        close(ready[1]);
        if (m_pid > 0 && read(ready[0], &m_pixmap, sizeof m_pixmap) != sizeof m_pixmap)
            m_pixmap = None;
        close(ready[0]);
        if (then == Then::Exit)
            stop();
    }
    ~OtherSetter() { stop(); }
    OtherSetter(const OtherSetter&) = delete;
    OtherSetter& operator=(const OtherSetter&) = delete;

    Pixmap pixmap() const { return m_pixmap; }
    bool running() const { return m_pid > 0 && kill(m_pid, 0) == 0; }
    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    Pixmap m_pixmap = None;
};

// A program that is still connected and names its own pixmap in both properties (as MATE's caja
// does, or a setter that stays running without a window) must survive the change: freeing that
// pixmap would end it.
TEST_F(DesktopX11, NeverEndsAClientThatIsStillThere)
{
    const Atom rootPmap = XInternAtom(DisplayPtr(XOpenDisplay(nullptr)).get(), "_XROOTPMAP_ID", False);
    const std::string path = m_sandbox.writeFile("p.bmp", bmpFile(8, 8, 24, patternColour));
    for (const bool withWindow : {true, false}) {
        SCOPED_TRACE(withWindow ? "the owner has a window" : "a desktop window is named on the root");
        DisplayPtr desktop(XOpenDisplay(nullptr));
        ASSERT_TRUE(desktop);
        Display* d = desktop.get();
        const Window root = DefaultRootWindow(d);
        const Pixmap own = XCreatePixmap(d, root, 4, 4, 24);
        const Atom esetroot = XInternAtom(d, "ESETROOT_PMAP_ID", False);
        const Atom cajaWindow = XInternAtom(d, "CAJA_DESKTOP_WINDOW_ID", False);
        // The window of another connection, so that only the root property can tell.
        DisplayPtr other(XOpenDisplay(nullptr));
        const Window window = XCreateSimpleWindow(withWindow ? d : other.get(), root, 0, 0, 10, 10, 0, 0, 0);
        XSync(other.get(), False);
        for (const Atom property : {rootPmap, esetroot})
            XChangeProperty(d, root, property, XA_PIXMAP, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&own), 1);
        if (withWindow)
            XDeleteProperty(d, root, cajaWindow);
        else
            XChangeProperty(d, root, cajaWindow, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&window), 1);
        XSync(d, False);

        ASSERT_TRUE(platform::setDesktopWallpaper(path));

        // Ending the owner would have freed its pixmap.
        ASSERT_TRUE(pixmapExists(own)) << "the owner of the previous pixmap was ended";
        EXPECT_NE(rootState().rootPmap, own);
        XDeleteProperty(d, root, cajaWindow);
        XSync(d, False);
    }
}

// A setter that keeps running without any window holds the pixmap it handed over; one that has
// exited left only that pixmap behind, and freeing it ends nobody.
TEST_F(DesktopX11, FreesAnotherSettersPixmapOnlyWhenItHasExited)
{
    const std::string path = m_sandbox.writeFile("p.bmp", bmpFile(8, 8, 24, patternColour));
    {
        OtherSetter daemon(OtherSetter::Then::StayConnected);
        ASSERT_NE(daemon.pixmap(), Pixmap(None));
        ASSERT_TRUE(platform::setDesktopWallpaper(path));
        EXPECT_TRUE(daemon.running()) << "a windowless setter that is still running was ended";
        EXPECT_TRUE(pixmapExists(daemon.pixmap()));
    }
    OtherSetter exited(OtherSetter::Then::Exit);
    ASSERT_TRUE(pixmapExists(exited.pixmap()));
    ASSERT_TRUE(platform::setDesktopWallpaper(path));
    EXPECT_FALSE(pixmapExists(exited.pixmap())) << "the exited setter's pixmap is still allocated";
}

// Clients the server holds, those kept for programs that have exited included.
int serverClients()
{
    DisplayPtr d(XOpenDisplay(nullptr));
    int eventBase = 0;
    int errorBase = 0;
    int count = -1;
    XResClient* clients = nullptr;
    if (d && XResQueryExtension(d.get(), &eventBase, &errorBase) &&
        XResQueryClients(d.get(), &count, &clients) == Success && clients)
        XFree(clients);
    return count;
}

// A desktop that crashed leaves its window's id on the root; our own earlier pictures must still
// go, or every change keeps a screen-sized pixmap and a retained client until the server is full.
TEST_F(DesktopX11, StaleDesktopPropertyDoesNotKeepOurEarlierPictures)
{
    DisplayPtr d(XOpenDisplay(nullptr));
    ASSERT_TRUE(d);
    const Window root = DefaultRootWindow(d.get());
    const Atom xfceWindow = XInternAtom(d.get(), "XFCE_DESKTOP_WINDOW", False);
    const unsigned long gone = 4194301; // no window has this id
    XChangeProperty(d.get(), root, xfceWindow, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&gone), 1);
    XSync(d.get(), False);
    const std::string path = m_sandbox.writeFile("p.bmp", bmpFile(8, 8, 24, patternColour));
    setStyle("0", "0");

    ASSERT_TRUE(platform::setDesktopWallpaper(path));
    const int after1 = serverClients();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(platform::setDesktopWallpaper(path));
    const int after6 = serverClients();
    XDeleteProperty(d.get(), root, xfceWindow);
    XSync(d.get(), False);

    ASSERT_GT(after1, 0) << "the server cannot count its clients";
    EXPECT_EQ(after6, after1) << "each change left a client (and its pixmap) behind";
}

TEST_F(DesktopX11, BadPictureFailsAndChangesNothing)
{
    const std::string good = m_sandbox.writeFile("good.bmp", bmpFile(16, 16, 24, patternColour));
    setStyle("2", "0");
    ASSERT_TRUE(platform::setDesktopWallpaper(good));
    const RootState before = rootState();
    const std::vector<std::pair<int, int>> probe = {{0, 0}, {960, 540}, {1919, 1079}};
    const std::vector<unsigned long> pixels = pixelsAt(probe);
    ASSERT_EQ(pixels.size(), probe.size());

    std::string cut = bmpFile(64, 64, 24, patternColour);
    cut.resize(cut.size() / 2); // the header promises rows the file does not have
    const std::pair<const char*, std::string> cases[] = {
        {"missing file", m_sandbox.path("nothing-here.bmp")},
        {"text named .bmp", m_sandbox.writeFile("text.bmp", "this is not a bitmap\r\n")},
        {"empty file", m_sandbox.writeFile("empty.bmp", "")},
        {"JPEG named .bmp", m_sandbox.writeFile("photo.bmp", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11))},
        {"rows cut short", m_sandbox.writeFile("cut.bmp", cut)},
        {"a folder", m_sandbox.root()},
    };
    for (const auto& [what, path] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(platform::setDesktopWallpaper(path));
        const RootState after = rootState();
        EXPECT_EQ(after.rootPmap, before.rootPmap);
        EXPECT_EQ(after.esetroot, before.esetroot);
        EXPECT_EQ(pixelsAt(probe), pixels);
        EXPECT_EQ(pixelsAt(probe, true), pixels);
        EXPECT_EQ(registryWallpaper(), good);
    }
}

// Two RandR monitors on the test server for one scope: the left one takes over the screen's
// output, so the server's own whole-screen monitor gives way; the right one has no output.
class TwoMonitors {
public:
    static constexpr Rect kLeft{0, 0, 1280, 1080};
    static constexpr Rect kRight{1280, 0, 640, 480};

    TwoMonitors() : m_display(XOpenDisplay(nullptr))
    {
        int eventBase, errorBase, major = 0, minor = 0;
        if (!m_display || !XRRQueryExtension(m_display.get(), &eventBase, &errorBase) ||
            !XRRQueryVersion(m_display.get(), &major, &minor) || major * 100 + minor < 105)
            return;
        const Window root = DefaultRootWindow(m_display.get());
        XRRScreenResources* resources = XRRGetScreenResources(m_display.get(), root);
        if (!resources || resources->noutput == 0)
            return;
        const RROutput output = resources->outputs[0];
        XRRFreeScreenResources(resources);
        const Rect rects[2] = {kLeft, kRight};
        for (int i = 0; i < 2; ++i) {
            m_names[i] = XInternAtom(m_display.get(), i == 0 ? "VELMORA-LEFT" : "VELMORA-RIGHT", False);
            XRRMonitorInfo* m = XRRAllocateMonitor(m_display.get(), i == 0 ? 1 : 0);
            if (i == 0)
                m->outputs[0] = output;
            m->name = m_names[i];
            m->x = rects[i].x;
            m->y = rects[i].y;
            m->width = rects[i].width;
            m->height = rects[i].height;
            m->mwidth = rects[i].width / 4;
            m->mheight = rects[i].height / 4;
            XRRSetMonitor(m_display.get(), root, m);
            XRRFreeMonitors(m);
        }
        XSync(m_display.get(), False);
        m_ready = true;
    }
    ~TwoMonitors()
    {
        if (!m_ready)
            return;
        for (Atom name : m_names)
            XRRDeleteMonitor(m_display.get(), DefaultRootWindow(m_display.get()), name);
        XSync(m_display.get(), False);
    }
    TwoMonitors(const TwoMonitors&) = delete;
    TwoMonitors& operator=(const TwoMonitors&) = delete;
    bool ready() const { return m_ready; }

private:
    DisplayPtr m_display;
    Atom m_names[2] = {};
    bool m_ready = false;
};

TEST_F(DesktopX11, EachMonitorGetsItsOwnPicture)
{
    TwoMonitors monitors;
    VELMORA_NEEDS(monitors.ready(), "RandR 1.5 monitors on the X server (package xvfb)");
    const std::string path = m_sandbox.writeFile("m.bmp", bmpFile(100, 50, 24, patternColour));
    setStyle("0", "0");
    ASSERT_TRUE(platform::setDesktopWallpaper(path));
    // Left: (1280 - 100) / 2 = 590, (1080 - 50) / 2 = 515. Right: 1280 + 270, 215. Below the
    // right monitor the root is covered by no monitor and stays black.
    EXPECT_EQ(pixelsAt({{590, 515}, {689, 564}, {1280 + 270, 215}, {1280 + 369, 264}, {1600, 700}, {960, 540}}),
              (std::vector<unsigned long>{patternColour(0, 0), patternColour(99, 49), patternColour(0, 0),
                                          patternColour(99, 49), kBlack, kBlack}));
}

TEST_F(DesktopX11, ScreenBitsPerPixelOfATrueColourScreen)
{
    EXPECT_EQ(platform::screenBitsPerPixel(), 32);
    m_env.set("DISPLAY", nullptr);
    EXPECT_EQ(platform::screenBitsPerPixel(), 32);
    m_env.set("DISPLAY", ":987");
    EXPECT_EQ(platform::screenBitsPerPixel(), 32);
    // Without a display there is no desktop to change.
    const std::string path = m_sandbox.writeFile("p.bmp", bmpFile(8, 8, 24, patternColour));
    EXPECT_FALSE(platform::setDesktopWallpaper(path));
    EXPECT_EQ(registryWallpaper(), "<missing>");
}

// The reason the layer above turns into the user's error text, for each way the desktop call can
// fail, and none after a success.
TEST_F(DesktopX11, TellsWhyTheWallpaperWasNotShown)
{
    using platform::DesktopFailure;
    const std::string good = m_sandbox.writeFile("good.bmp", bmpFile(8, 8, 24, patternColour));
    const std::string bad = m_sandbox.writeFile("bad.bmp", "BM but no bitmap");
    m_env.set("VELMORA_DESKTOP", nullptr);
    m_env.set("XDG_CURRENT_DESKTOP", nullptr);
    m_env.set("SWAYSOCK", nullptr);
    m_env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
    struct Case {
        const char* what;
        const char* display;     // nullptr: the test's Xvfb
        const char* wayland;     // WAYLAND_DISPLAY
        const char* sessionType; // XDG_SESSION_TYPE
        const char* swaysock;    // SWAYSOCK
        bool goodPicture;
        DesktopFailure expected;
    };
    const std::string nowhere = m_sandbox.path("no-such-socket");
    // Xwayland's root lies under the compositor's own background: painting it shows nothing.
    const Case cases[] = {
        {"the root window", nullptr, nullptr, nullptr, nullptr, true, DesktopFailure::NoReason},
        {"no bitmap", nullptr, nullptr, nullptr, nullptr, false, DesktopFailure::NotABitmap},
        {"no display at all", "", nullptr, nullptr, nullptr, true, DesktopFailure::NoDesktop},
        {"a display that does not answer", ":987", nullptr, nullptr, nullptr, true, DesktopFailure::NoDesktop},
        {"Wayland we cannot speak to", "", nowhere.c_str(), nullptr, nullptr, true, DesktopFailure::Unsupported},
        {"a sway socket that is gone", "", nowhere.c_str(), nullptr, nowhere.c_str(), true,
         DesktopFailure::Unsupported},
        {"Xwayland beside a compositor we cannot speak to", nullptr, nowhere.c_str(), nullptr, nullptr, true,
         DesktopFailure::Unsupported},
        {"Xwayland in a session that says it is Wayland", nullptr, nullptr, "wayland", nullptr, true,
         DesktopFailure::Unsupported},
        {"an X session", nullptr, nullptr, "x11", nullptr, true, DesktopFailure::NoReason},
    };
    for (const Case& c : cases) {
        ScopedEnv env;
        if (c.display)
            env.set("DISPLAY", *c.display ? c.display : nullptr);
        env.set("WAYLAND_DISPLAY", c.wayland);
        env.set("XDG_SESSION_TYPE", c.sessionType);
        env.set("SWAYSOCK", c.swaysock);
        platform::RegKey key = nullptr;
        ASSERT_EQ(platform::regCreateKey("Control Panel\\Desktop", platform::kKeyAllAccess, key), 0u);
        ASSERT_EQ(platform::regSetString(key, "Wallpaper", "before"), 0u);
        platform::regCloseKey(key);
        const bool shown = c.expected == DesktopFailure::NoReason;
        EXPECT_EQ(platform::setDesktopWallpaper(c.goodPicture ? good : bad), shown) << c.what;
        EXPECT_EQ(platform::lastDesktopWallpaperFailure(), c.expected) << c.what;
        EXPECT_EQ(registryWallpaper(), shown ? good : "before") << c.what;
    }
}

// The bits of a resource id that are the same for every resource of one client.
std::uint32_t clientBits()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    std::uint32_t mask = 0;
    if (!xcb_connection_has_error(connection))
        mask = ~xcb_get_setup(connection)->resource_id_mask;
    xcb_disconnect(connection);
    return mask;
}

// Another setter (hsetroot) freed the client of our earlier picture; a program that keeps running
// without a window then got that client's ids. Our own root property still names the id: ending
// its client now would end that program.
TEST_F(DesktopX11, NeverEndsAClientThatGotTheIdsOfOurEarlierPicture)
{
    const std::string path = m_sandbox.writeFile("p.bmp", bmpFile(8, 8, 24, patternColour));
    ASSERT_TRUE(platform::setDesktopWallpaper(path));
    DisplayPtr d(XOpenDisplay(nullptr));
    ASSERT_TRUE(d);
    const Pixmap earlier = pixmapProperty(d.get(), "_VELMORA_ROOT_PIXMAP");
    ASSERT_NE(earlier, Pixmap(None));
    XKillClient(d.get(), earlier);
    XSync(d.get(), False);
    const std::uint32_t mask = clientBits();
    ASSERT_NE(mask, 0u);

    // The new program takes the freed client slot (connections that get another one stay open, so
    // the next takes the next slot) and makes resources until it holds the very same id.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t program = fork();
    if (program == 0) {
        Pixmap held = None;
        for (int attempt = 0; attempt < 200 && held == None; ++attempt) {
            Display* own = XOpenDisplay(nullptr);
            if (!own)
                break;
            Pixmap made = XCreatePixmap(own, DefaultRootWindow(own), 1, 1, 24);
            if ((made & mask) != (earlier & mask))
                continue;
            while (made < earlier)
                made = XCreatePixmap(own, DefaultRootWindow(own), 1, 1, 24);
            XSync(own, False);
            held = made == earlier ? made : None;
        }
        if (write(ready[1], &held, sizeof held) != sizeof held || held == None)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    Pixmap held = None;
    ASSERT_EQ(read(ready[0], &held, sizeof held), ssize_t(sizeof held));
    close(ready[0]);
    const auto stop = [program] {
        kill(program, SIGTERM);
        waitpid(program, nullptr, 0);
    };
    if (held != earlier) {
        stop();
        FAIL() << "no client got the ids of the freed one";
    }

    EXPECT_TRUE(platform::setDesktopWallpaper(path));
    EXPECT_TRUE(pixmapExists(earlier)) << "the program that got our earlier ids was ended";
    stop();
}

// Xlib's handlers are process-wide: a trap inside another (a backend called while the program's
// own trap stands) counts only its own connection's errors, hands errors of every other connection
// to the handler the program had before (once, not to itself again), and puts everything back.
int g_outsideErrors = 0;
int countOutside(Display*, XErrorEvent*)
{
    ++g_outsideErrors;
    return 0;
}

TEST_F(DesktopX11, ErrorTrapsNestAndChainToTheHandlerBefore)
{
    using platform::posix::XErrorTrap;
    DisplayPtr first(XOpenDisplay(nullptr));
    DisplayPtr second(XOpenDisplay(nullptr));
    DisplayPtr other(XOpenDisplay(nullptr));
    ASSERT_TRUE(first && second && other);
    const auto provoke = [](Display* display) {
        XFreePixmap(display, 0x1fffff); // an id this client never made: BadPixmap
        XSync(display, False);
    };
    g_outsideErrors = 0;
    const XErrorHandler before = XSetErrorHandler(&countOutside);
    {
        XErrorTrap outer;
        outer.watch(first.get());
        {
            XErrorTrap inner;
            inner.watch(second.get());
            provoke(first.get());
            provoke(second.get());
            provoke(other.get());
            EXPECT_EQ(outer.errorCount(), 1);
            EXPECT_EQ(inner.errorCount(), 1);
            EXPECT_EQ(g_outsideErrors, 1);
        }
        provoke(second.get()); // no longer watched
        EXPECT_EQ(outer.errorCount(), 1);
        EXPECT_EQ(g_outsideErrors, 2);
    }
    EXPECT_EQ(XSetErrorHandler(before), &countOutside);
}

// A lost connection ends a program by default; inside a trap it is a failed call.
TEST_F(DesktopX11, ErrorTrapSurvivesALostConnection)
{
    const int survived = inChild([] {
        platform::posix::XErrorTrap trap;
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return 2;
        trap.watch(display);
        shutdown(ConnectionNumber(display), SHUT_RDWR);
        const bool synced = trap.syncSucceeded();
        XCloseDisplay(display);
        return !synced && trap.connectionLost() ? 0 : 3;
    });
    EXPECT_EQ(survived, 0);
}

// Bringing the window forward talks to the X server on its own connection; a server that goes
// away meanwhile (the session ends) must not end the program.
TEST(WindowActivation, SurvivesTheServerGoingAway)
{
    auto server = std::make_unique<Xvfb>("640x480x24");
    VELMORA_NEEDS(server->running(), "Xvfb (package xvfb)");
    ScopedEnv env;
    env.set("DISPLAY", server->display().c_str());
    const auto clients = [] {
        DisplayPtr d(XOpenDisplay(nullptr));
        int eventBase = 0, errorBase = 0, count = -1;
        XResClient* list = nullptr;
        if (d && XResQueryExtension(d.get(), &eventBase, &errorBase) &&
            XResQueryClients(d.get(), &count, &list) == Success && list)
            XFree(list);
        return count;
    };
    const int before = clients();
    ASSERT_GT(before, 0);
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    if (child == 0) {
        // A window that does not exist: the activation waits for an answer that never comes.
        platform::prepareWindowActivation(platform::WindowSystem::X11, 0x1234567, {});
        const char byte = 1;
        _exit(write(done[1], &byte, 1) == 1 ? 0 : 1);
    }
    close(done[1]);
    // Connected, then well inside the half second the activation waits (Xlib itself cannot be
    // kept from ending the program while it is still opening the connection).
    for (int waited = 0; waited < 5000 && clients() <= before; waited += 10)
        usleep(10000);
    usleep(150000);
    pollfd finished{done[0], POLLIN, 0};
    const bool stillInside = poll(&finished, 1, 0) == 0;
    server.reset(); // the server ends
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    char byte = 0;
    EXPECT_EQ(read(done[0], &byte, 1), 1) << "the activation did not return";
    close(done[0]);
    EXPECT_TRUE(stillInside) << "the server ended only after the activation";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program ended with the server";
}

TEST(DesktopOtherDepths, SixteenBitsWorksAndPaletteScreensFailCleanly)
{
    test::Sandbox sandbox;
    const std::string path =
        sandbox.writeFile("p.bmp", bmpFile(2, 1, 24, [](int x, int) { return x == 0 ? 0xFF0000u : 0x808080u; }));
    setStyle("2", "0");
    struct Case {
        int depth;
        int bits;
        bool applies;
    };
    for (const Case& c : {Case{16, 16, true}, Case{8, 8, false}}) {
        SCOPED_TRACE(c.depth);
        Xvfb server("640x480x" + std::to_string(c.depth));
        VELMORA_NEEDS(server.running(), "Xvfb (package xvfb)");
        ScopedEnv env;
        env.set("DISPLAY", server.display().c_str());
        EXPECT_EQ(platform::screenBitsPerPixel(), c.bits);
        EXPECT_EQ(platform::setDesktopWallpaper(path), c.applies);
        if (c.applies) // 5-6-5: red 0xFF -> 0x1F, grey 0x80 -> 0x10 / 0x20 / 0x10
            EXPECT_EQ(pixelsAt({{0, 0}, {639, 479}}), (std::vector<unsigned long>{0xF800, 0x8410}));
        else
            EXPECT_EQ(rootState().rootPmap, Pixmap(None));
    }
}

// ---- Desktops that keep the picture in GSettings ------------------------------------------

bool gnomeSchemaInstalled()
{
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (fs::exists(list.substr(start, end - start) + "/glib-2.0/schemas/org.gnome.desktop.background.gschema.xml"))
            return true;
        start = end + 1;
    }
    return false;
}

bool setInChild(const std::string& path)
{
    return inChild([&] { return platform::setDesktopWallpaper(path) ? 0 : 1; }) == 0;
}

// The Cinnamon and MATE schemas reduced to the keys the backend uses, and a damaged pair (a key
// missing, a key of the wrong type) that must send the change to the root window instead.
const char* const kPlacementEnum = R"(
  <enum id="velmora.test.Placement">
    <value nick="none" value="0"/><value nick="wallpaper" value="1"/><value nick="centered" value="2"/>
    <value nick="scaled" value="3"/><value nick="stretched" value="4"/><value nick="zoom" value="5"/>
    <value nick="spanned" value="6"/>
  </enum>)";
const char* const kDesktopSchemas = R"(
  <schema id="org.cinnamon.desktop.background" path="/org/cinnamon/desktop/background/">
    <key name="picture-uri" type="s"><default>''</default></key>
    <key name="picture-options" enum="velmora.test.Placement"><default>'zoom'</default></key>
  </schema>
  <schema id="org.mate.background" path="/org/mate/desktop/background/">
    <key name="picture-filename" type="s"><default>''</default></key>
    <key name="picture-options" enum="velmora.test.Placement"><default>'zoom'</default></key>
  </schema>)";
const char* const kDamagedSchemas = R"(
  <schema id="org.cinnamon.desktop.background" path="/org/cinnamon/desktop/background/">
    <key name="picture-uri" type="as"><default>[]</default></key>
    <key name="picture-options" enum="velmora.test.Placement"><default>'zoom'</default></key>
  </schema>
  <schema id="org.mate.background" path="/org/mate/desktop/background/">
    <key name="picture-filename" type="s"><default>''</default></key>
  </schema>)";

// Compiles schemas into `dir` with glib-compile-schemas; false when that is not possible.
bool compileSchemas(const test::Sandbox& sandbox, const std::string& dir, const char* schemas)
{
    const std::string compiler = findProgram("glib-compile-schemas");
    if (compiler.empty())
        return false;
    sandbox.writeFile(dir + "/velmora-test.gschema.xml",
                      std::string("<schemalist>") + kPlacementEnum + schemas + "\n</schemalist>\n");
    const std::string full = sandbox.path(dir);
    return inChild([&] {
               const int null = open("/dev/null", O_WRONLY);
               if (null >= 0)
                   dup2(null, 2);
               execl(compiler.c_str(), compiler.c_str(), full.c_str(), static_cast<char*>(nullptr));
               return 127;
           }) == 0;
}

TEST(DesktopBackendChoice, FollowsTheSessionAndWhatIsReallyThere)
{
    VELMORA_NEEDS(gnomeSchemaInstalled(),
                  "the schema org.gnome.desktop.background (package gsettings-desktop-schemas)");
    test::Sandbox sandbox;
    VELMORA_NEEDS(compileSchemas(sandbox, "schemas", kDesktopSchemas) &&
                      compileSchemas(sandbox, "damaged", kDamagedSchemas),
                  "glib-compile-schemas (package libglib2.0-bin)");
    fs::create_directories(sandbox.path("no-modules"));
    struct Case {
        const char* forced;
        const char* currentDesktop;
        const char* bus;
        const char* backend;
        const char* moduleDir;
        const char* schemaDir;
        const char* expected;
    };
    const char* const bus = "unix:path=/nonexistent";
    const std::string noModules = sandbox.path("no-modules");
    const std::string schemas = sandbox.path("schemas");
    const std::string damaged = sandbox.path("damaged");
    const Case cases[] = {
        {nullptr, "ubuntu:GNOME", nullptr, "keyfile", nullptr, nullptr, "gnome"},
        {nullptr, "Budgie:GNOME", bus, nullptr, nullptr, nullptr, "gnome"},
        {nullptr, "GNOME", nullptr, nullptr, nullptr, nullptr, "x11"},           // no session bus
        {nullptr, "GNOME", bus, nullptr, noModules.c_str(), nullptr, "x11"},     // no dconf: kept in memory only
        {nullptr, "GNOME", bus, "keyfile", noModules.c_str(), nullptr, "gnome"}, // keyfile is built in
        {nullptr, "KDE", nullptr, "keyfile", nullptr, nullptr, "x11"},
        {nullptr, nullptr, nullptr, "keyfile", nullptr, nullptr, "x11"},
        {"x11", "GNOME", nullptr, "keyfile", nullptr, nullptr, "x11"},
        {"gnome", "KDE", nullptr, "keyfile", nullptr, nullptr, "gnome"},
        {"GNOME", nullptr, nullptr, "keyfile", nullptr, nullptr, "gnome"},
        {"gnome", nullptr, nullptr, nullptr, nullptr, nullptr, "x11"},
        {"something", "GNOME", nullptr, "keyfile", nullptr, nullptr, "gnome"},
        {nullptr, "X-Cinnamon", nullptr, "keyfile", nullptr, schemas.c_str(), "cinnamon"},
        {nullptr, "MATE", bus, nullptr, nullptr, schemas.c_str(), "mate"},
        {"mate", "GNOME", nullptr, "keyfile", nullptr, schemas.c_str(), "mate"},
        {nullptr, "X-Cinnamon", nullptr, "keyfile", nullptr, damaged.c_str(), "x11"}, // picture-uri not a string
        {nullptr, "MATE", nullptr, "keyfile", nullptr, damaged.c_str(), "x11"},       // picture-options missing
    };
    const std::vector<std::string> names = {"x11", "gnome", "cinnamon", "mate"};
    for (const Case& c : cases) {
        ScopedEnv env;
        env.set("VELMORA_DESKTOP", c.forced);
        env.set("XDG_CURRENT_DESKTOP", c.currentDesktop);
        env.set("DBUS_SESSION_BUS_ADDRESS", c.bus);
        env.set("GSETTINGS_BACKEND", c.backend);
        env.set("GIO_MODULE_DIR", c.moduleDir);
        env.set("GSETTINGS_SCHEMA_DIR", c.schemaDir);
        const int chosen = inChild([&] {
            const std::string name = platform::desktop::chooseDesktopBackend()->name();
            return int(std::find(names.begin(), names.end(), name) - names.begin());
        });
        EXPECT_EQ(chosen >= 0 && chosen < int(names.size()) ? names[std::size_t(chosen)] : "?", c.expected)
            << (c.forced ? c.forced : "-") << " / " << (c.currentDesktop ? c.currentDesktop : "-") << " / "
            << (c.bus ? "bus" : "-") << " / " << (c.backend ? c.backend : "-") << " / "
            << (c.moduleDir ? "no modules" : "-") << " / " << (c.schemaDir ? c.schemaDir : "-");
    }
}

class DesktopSettings : public DesktopX11 {
protected:
    void SetUp() override
    {
        DesktopX11::SetUp();
        if (IsSkipped())
            return;
        m_env.set("VELMORA_DESKTOP", nullptr);
        m_env.set("GSETTINGS_BACKEND", "keyfile");
        m_env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
        m_env.set("WAYLAND_DISPLAY", nullptr);
        m_env.set("XDG_SESSION_TYPE", nullptr);
    }
    std::string keyfile() const { return test::Sandbox::readFile(m_sandbox.path("config/glib-2.0/settings/keyfile")); }
    // The value line `key=value` inside the keyfile's [group].
    bool hasSetting(const std::string& group, const std::string& key, const std::string& value) const
    {
        const std::string settings = keyfile();
        const std::size_t begin = settings.find("[" + group + "]\n");
        if (begin == std::string::npos)
            return false;
        const std::string section = settings.substr(begin, settings.find("\n[", begin) - begin) + "\n";
        return section.find("\n" + key + "=" + value + "\n") != std::string::npos;
    }
    // The file a picture key names (a path, or a file:// URI of a plain path), "" when unset.
    std::string settingFile(const std::string& group, const std::string& key) const
    {
        const std::string settings = keyfile();
        const std::size_t begin = settings.find("[" + group + "]\n");
        const std::size_t at = begin == std::string::npos ? begin : settings.find("\n" + key + "='", begin);
        if (at == std::string::npos)
            return {};
        const std::size_t start = at + key.size() + 3;
        std::string value = settings.substr(start, settings.find("'\n", start) - start);
        return value.rfind("file://", 0) == 0 ? value.substr(7) : value;
    }
};

// The tiles composed for GNOME and Cinnamon: the size from the header, and pixel (x, y) as
// 0x00RRGGBB of the 32-bit bottom-up rows.
struct ComposedTiles {
    int width = 0;
    int height = 0;
    std::string bytes;
    explicit ComposedTiles(const std::string& path) : bytes(test::Sandbox::readFile(path))
    {
        if (bytes.size() < 54)
            return;
        width = int(le32(18));
        height = int(le32(22));
    }
    std::uint32_t le32(std::size_t at) const
    {
        return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    }
    std::uint32_t pixel(int x, int y) const
    {
        const std::size_t at = 54 + (std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * 4;
        return at + 4 <= bytes.size() ? le32(at) & 0xFFFFFFu : 0xFFFFFFFFu;
    }
};

TEST_F(DesktopSettings, GnomeGetsTheThreeKeysAndTheRoot)
{
    VELMORA_NEEDS(gnomeSchemaInstalled(),
                  "the schema org.gnome.desktop.background (package gsettings-desktop-schemas)");
    m_env.set("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    const std::string path = m_sandbox.writeFile("my pictures/50% #1.bmp", bmpFile(4, 3, 24, patternColour));

    // GNOME keeps what it loaded by name: each change arrives under a name not handed before, a
    // link to the picture, or for "Tile" the tiles composed at the screen's size and shown once
    // over it (GNOME scales a repeated picture to the monitor's width).
    const std::string group = "org/gnome/desktop/background";
    const std::pair<std::pair<const char*, const char*>, const char*> styles[] = {
        {{"0", "0"}, "centered"}, {{"0", "1"}, "spanned"}, {{"2", "0"}, "stretched"}, {{"2", "0"}, "stretched"}};
    std::vector<std::string> shown;
    std::optional<ComposedTiles> composed;
    for (const auto& [style, option] : styles) {
        SCOPED_TRACE(option);
        setStyle(style.first, style.second);
        ASSERT_TRUE(setInChild(path));
        const std::string file = settingFile(group, "picture-uri");
        EXPECT_EQ(fs::path(file).parent_path(), fs::path(m_sandbox.path("data/velmora/desktops/gnome"))) << keyfile();
        EXPECT_EQ(settingFile(group, "picture-uri-dark"), file);
        EXPECT_TRUE(hasSetting(group, "picture-options", "'" + std::string(option) + "'")) << keyfile();
        if (std::string(option) != "spanned")
            EXPECT_EQ(fs::read_symlink(file), fs::path(path));
        else
            composed.emplace(file);
        for (const std::string& earlier : shown)
            EXPECT_NE(file, earlier);
        shown.push_back(file);
        EXPECT_EQ(registryWallpaper(), path);
    }
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->width, 1920);
    EXPECT_EQ(composed->height, 1080);
    EXPECT_EQ(composed->pixel(0, 0), patternColour(0, 0));
    EXPECT_EQ(composed->pixel(5, 4), patternColour(1, 1));
    EXPECT_EQ(composed->pixel(1919, 1079), patternColour(3, 2));
    // The plain X session under the GNOME name sees it as well (stretched 4 x 3).
    EXPECT_EQ(pixelsAt({{0, 0}, {1919, 1079}}), (std::vector<unsigned long>{patternColour(0, 0), patternColour(3, 2)}));
}

TEST_F(DesktopSettings, CinnamonAndMateGetTheirOwnKeys)
{
    VELMORA_NEEDS(compileSchemas(m_sandbox, "schemas", kDesktopSchemas),
                  "glib-compile-schemas (package libglib2.0-bin)");
    m_env.set("GSETTINGS_SCHEMA_DIR", m_sandbox.path("schemas").c_str());
    // Not UTF-8, which GSettings cannot hold: the desktop gets a link with a name it can.
    const std::string path = m_sandbox.writeFile("sea-\xe9.bmp", bmpFile(4, 3, 32, patternColour));
    setStyle("0", "1");

    m_env.set("XDG_CURRENT_DESKTOP", "X-Cinnamon");
    ASSERT_TRUE(setInChild(path));
    const std::string tiles = settingFile("org/cinnamon/desktop/background", "picture-uri");
    EXPECT_EQ(ComposedTiles(tiles).pixel(6, 5), patternColour(2, 2));
    EXPECT_TRUE(hasSetting("org/cinnamon/desktop/background", "picture-options", "'spanned'")) << keyfile();

    m_env.set("XDG_CURRENT_DESKTOP", "MATE");
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(setInChild(path));
        const std::string file = settingFile("org/mate/desktop/background", "picture-filename");
        EXPECT_EQ(fs::read_symlink(file), fs::path(path)) << keyfile();
        EXPECT_NE(file, tiles);
        EXPECT_TRUE(hasSetting("org/mate/desktop/background", "picture-options", "'wallpaper'")) << keyfile();
        EXPECT_EQ(registryWallpaper(), path);
    }
}

// One home, several desktops (a user who logs in to GNOME and MATE in turn): changes on one never
// take away the file another desktop's setting names, which it reads again at its next login; and
// however many changes there are, each desktop's folder holds the picture it shows and the one it
// showed before.
TEST_F(DesktopSettings, EachDesktopKeepsTheFileItsSettingNames)
{
    VELMORA_NEEDS(gnomeSchemaInstalled(),
                  "the schema org.gnome.desktop.background (package gsettings-desktop-schemas)");
    VELMORA_NEEDS(compileSchemas(m_sandbox, "schemas", kDesktopSchemas),
                  "glib-compile-schemas (package libglib2.0-bin)");
    m_env.set("GSETTINGS_SCHEMA_DIR", m_sandbox.path("schemas").c_str());
    const std::string path = m_sandbox.writeFile("sea.bmp", bmpFile(4, 3, 24, patternColour));
    for (const auto& [tile, what] : {std::pair{"0", "a link"}, std::pair{"1", "composed tiles"}}) {
        SCOPED_TRACE(what);
        setStyle("0", tile);
        m_env.set("XDG_CURRENT_DESKTOP", "GNOME");
        ASSERT_TRUE(setInChild(path));
        const std::string gnome = settingFile("org/gnome/desktop/background", "picture-uri");
        ASSERT_TRUE(fs::exists(gnome)) << keyfile();
        m_env.set("XDG_CURRENT_DESKTOP", "MATE");
        for (int round = 0; round < 5; ++round)
            ASSERT_TRUE(setInChild(path));
        EXPECT_TRUE(fs::exists(gnome)) << "GNOME's picture is gone after changes on MATE";
        const std::string mate = settingFile("org/mate/desktop/background", "picture-filename");
        EXPECT_TRUE(fs::exists(mate));
        const fs::path mateFolder = fs::path(mate).parent_path();
        EXPECT_EQ(mateFolder, fs::path(m_sandbox.path("data/velmora/desktops/mate")));
        EXPECT_EQ(std::distance(fs::directory_iterator(mateFolder), fs::directory_iterator()), 2);
    }
}

// On several monitors the tiles start at each monitor's top-left corner, as on the bare root.
TEST_F(DesktopSettings, TilesStartAtEachMonitorsCorner)
{
    VELMORA_NEEDS(gnomeSchemaInstalled(),
                  "the schema org.gnome.desktop.background (package gsettings-desktop-schemas)");
    TwoMonitors monitors;
    VELMORA_NEEDS(monitors.ready(), "RandR 1.5 monitors on the X server (package xvfb)");
    m_env.set("XDG_CURRENT_DESKTOP", "GNOME");
    // 300 does not divide the left monitor's 1280: a repeat over the whole root would reach the
    // right monitor part-way through the picture.
    const std::string path = m_sandbox.writeFile("t.bmp", bmpFile(300, 70, 24, patternColour));
    setStyle("0", "1");
    ASSERT_TRUE(setInChild(path));
    const ComposedTiles composed(settingFile("org/gnome/desktop/background", "picture-uri"));
    const Rect right = TwoMonitors::kRight;
    EXPECT_EQ(composed.width, 1920);
    EXPECT_EQ(composed.height, 1080);
    const std::pair<std::pair<int, int>, std::uint32_t> points[] = {
        {{0, 0}, patternColour(0, 0)},
        {{1279, 1079}, patternColour(1279 % 300, 1079 % 70)},
        {{right.x, 0}, patternColour(0, 0)},
        {{right.x + 301, 71}, patternColour(1, 1)},
        {{1919, right.height - 1}, patternColour((right.width - 1) % 300, (right.height - 1) % 70)},
        {{1919, right.height}, kBlack}, // below the right monitor: no monitor there
    };
    for (const auto& [point, colour] : points)
        EXPECT_EQ(composed.pixel(point.first, point.second), colour) << point.first << "," << point.second;
}

TEST_F(DesktopSettings, DamagedSchemaFallsBackToTheRootWindow)
{
    VELMORA_NEEDS(compileSchemas(m_sandbox, "damaged", kDamagedSchemas),
                  "glib-compile-schemas (package libglib2.0-bin)");
    m_env.set("GSETTINGS_SCHEMA_DIR", m_sandbox.path("damaged").c_str());
    const std::string path = m_sandbox.writeFile("sea.bmp", bmpFile(4, 3, 24, patternColour));
    setStyle("2", "0");
    for (const char* desktop : {"MATE", "X-Cinnamon"}) {
        SCOPED_TRACE(desktop);
        m_env.set("XDG_CURRENT_DESKTOP", desktop);
        ASSERT_TRUE(setInChild(path)); // and no abort from GSettings
        EXPECT_FALSE(fs::exists(m_sandbox.path("config/glib-2.0/settings/keyfile")));
        EXPECT_EQ(pixelsAt({{1919, 1079}}), (std::vector<unsigned long>{patternColour(3, 2)}));
    }
}

TEST_F(DesktopSettings, NotABitmapWritesNothing)
{
    VELMORA_NEEDS(gnomeSchemaInstalled(),
                  "the schema org.gnome.desktop.background (package gsettings-desktop-schemas)");
    m_env.set("XDG_CURRENT_DESKTOP", "GNOME");
    const std::string path = m_sandbox.writeFile("fake.bmp", "not a bitmap");
    EXPECT_FALSE(setInChild(path));
    EXPECT_FALSE(fs::exists(m_sandbox.path("config/glib-2.0/settings/keyfile")));
    EXPECT_EQ(registryWallpaper(), "<missing>");
}

TEST_F(DesktopSettings, XfceGetsEveryBackdrop)
{
    VELMORA_NEEDS(!findProgram("xfconf-query").empty(), "xfconf-query (packages xfconf and libxfconf-0-3)");
    SessionBusDaemon bus; // after the sandbox: xfconfd keeps its files there
    VELMORA_NEEDS(bus.running(), "dbus-daemon (package dbus)");
    m_env.set("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    m_env.set("GSETTINGS_BACKEND", nullptr);
    m_env.set("XDG_CURRENT_DESKTOP", "XFCE");
    auto chosen = [] {
        return inChild([] { return std::string(platform::desktop::chooseDesktopBackend()->name()) == "xfce"; });
    };
    auto query = [](const std::string& property) {
        return runProgram("xfconf-query", {"-c", "xfce4-desktop", "-p", property}).value_or("<missing>");
    };

    // Before xfdesktop has set up its backdrops there is nothing to follow: the root it is. Keys
    // without a workspace, as Debian's defaults ship them, are read by no xfdesktop of this age.
    ASSERT_TRUE(runProgram("xfconf-query",
                           {"-c", "xfce4-desktop", "-p", "/desktop-icons/style", "-n", "-t", "int", "-s", "2"}));
    for (const char* stale :
         {"/backdrop/screen0/monitor0/last-image", "/backdrop/screen0/monitor0/workspace/last-image",
          "/backdrop/screen0/monitor0/workspacex/last-image"})
        ASSERT_TRUE(runProgram("xfconf-query", {"-c", "xfce4-desktop", "-p", stale, "-n", "-t", "string", "-s", "/d"}));
    EXPECT_EQ(chosen(), 0);

    // Two monitors, the first with two workspaces, as xfdesktop writes them.
    const std::vector<std::string> backdrops = {"/backdrop/screen0/monitorscreen/workspace0",
                                                "/backdrop/screen0/monitorscreen/workspace1",
                                                "/backdrop/screen0/monitorHDMI-1/workspace0"};
    for (const std::string& b : backdrops) {
        ASSERT_TRUE(runProgram(
            "xfconf-query", {"-c", "xfce4-desktop", "-p", b + "/last-image", "-n", "-t", "string", "-s", "/old.png"}));
        ASSERT_TRUE(runProgram("xfconf-query",
                               {"-c", "xfce4-desktop", "-p", b + "/image-style", "-n", "-t", "int", "-s", "5"}));
    }
    EXPECT_EQ(chosen(), 1);

    // xfconf holds UTF-8 only, and xfdesktop loads nothing for the name it shows: a fresh link each time.
    const std::string path = m_sandbox.writeFile("sea view \xe9.bmp", bmpFile(4, 3, 24, patternColour));
    const std::pair<std::pair<const char*, const char*>, const char*> styles[] = {
        {{"0", "1"}, "2"}, {{"2", "0"}, "3"}, {{"0", "0"}, "1"}};
    std::string previous;
    for (const auto& [style, imageStyle] : styles) {
        SCOPED_TRACE(imageStyle);
        setStyle(style.first, style.second);
        ASSERT_TRUE(setInChild(path));
        std::string shown = query(backdrops[0] + "/last-image");
        shown.pop_back();
        EXPECT_EQ(fs::read_symlink(shown), fs::path(path));
        EXPECT_NE(shown, previous);
        previous = shown;
        // Also the X screen's own monitor (Xvfb's is "screen"), whose keys xfdesktop 4.20 leaves
        // unwritten until its settings dialog is used.
        for (const std::string& b :
             {backdrops[0], backdrops[1], backdrops[2], std::string("/backdrop/screen0/monitorscreen/workspace0")}) {
            EXPECT_EQ(query(b + "/last-image"), shown + "\n") << b;
            EXPECT_EQ(query(b + "/image-style"), std::string(imageStyle) + "\n") << b;
        }
        EXPECT_EQ(registryWallpaper(), path);
    }
    EXPECT_EQ(query("/desktop-icons/style"), "2\n");
    EXPECT_EQ(query("/backdrop/screen0/monitor0/last-image"), "/d\n");
    // Centred 4 x 3 on the root as well.
    EXPECT_EQ(pixelsAt({{958, 538}, {0, 0}}), (std::vector<unsigned long>{patternColour(0, 0), kBlack}));
}

} // namespace

#endif // _WIN32
