// The native Windows platform layer against the real system calls (under Wine on the build
// machines). Checks values and return codes, not what Wine happens to allow more than Windows.

#ifdef _WIN32

#include "common/Error.h"
#include "platform/platform.h"
#include "platform/win32/Win32.h"
#include "wallpaper/Wallpaper.h"

#include "support/Sandbox.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace platform = velmora::platform;
using velmora::test::desktopValue;
using velmora::test::Sandbox;

namespace {

// The sandbox names its folders with "/"; the program's own paths use "\".
std::string native(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool runningUnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Removes a test key with everything below it, before and after the test.
class ScratchKey {
public:
    explicit ScratchKey(std::string path) : m_path(std::move(path)) { remove(); }
    ~ScratchKey() { remove(); }
    const std::string& path() const { return m_path; }

private:
    void remove() const { RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str()); }
    std::string m_path;
};

// Opens a file the way another program would that lets nobody else in.
class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::string& path)
        : m_handle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~ExclusiveHolder()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    bool holds() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};

std::uint32_t openForReading(const std::string& path)
{
    platform::InputFile file;
    return file.open(path);
}

std::uint32_t createForWriting(const std::string& path)
{
    platform::SafeOutputFile file;
    return file.create(path);
}

std::uint32_t writeWhole(const std::string& path, const std::string& contents)
{
    platform::SafeOutputFile file;
    if (const auto rc = file.create(path))
        return rc;
    if (const auto rc = file.write(contents.data(), contents.size()))
        return rc;
    return file.commit();
}

std::set<std::string> namesMatching(const std::string& pattern)
{
    std::set<std::string> names;
    platform::DirectoryEnumerator enumerator;
    platform::FindData found;
    for (bool more = enumerator.findFirst(pattern, found); more; more = enumerator.findNext(found))
        names.insert(found.name);
    return names;
}

} // namespace

// ---- registry ----------------------------------------------------------------------------------

TEST(Win32Registry, StringValuesRoundTripUnderTheCurrentUser)
{
    ScratchKey scratch("Software\\VelmoraTest\\RoundTrip");
    platform::RegKey key = nullptr;

    EXPECT_EQ(platform::regOpenKey(scratch.path(), platform::kKeyAllAccess, key), platform::kErrorFileNotFound);
    EXPECT_EQ(key, nullptr);

    // The leading backslash that callers write is taken as relative to the root.
    ASSERT_EQ(platform::regCreateKey("\\" + scratch.path(), platform::kKeyAllAccess, key), 0u);
    const std::string longText(10000, 'w'); // more than the first query buffer holds
    for (const std::string& text : {std::string("C:\\Windows\\MyWallpaper.bmp"), std::string(), longText}) {
        ASSERT_EQ(platform::regSetString(key, "Wallpaper", text), 0u);
        std::string back = "stale";
        EXPECT_EQ(platform::regQueryString(key, "Wallpaper", back), 0u);
        EXPECT_TRUE(back == text) << text.size();

        // Stored as REG_SZ with its terminating NUL counted, as other programs read it.
        DWORD type = 0;
        DWORD size = 0;
        HKEY raw = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, scratch.path().c_str(), 0, KEY_READ, &raw), ERROR_SUCCESS);
        EXPECT_EQ(RegQueryValueExA(raw, "Wallpaper", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        RegCloseKey(raw);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(size, text.size() + 1);
    }

    EXPECT_EQ(platform::regDeleteValue(key, "Wallpaper"), 0u);
    std::string gone;
    EXPECT_EQ(platform::regQueryString(key, "Wallpaper", gone), platform::kErrorFileNotFound);
    EXPECT_EQ(platform::regDeleteValue(key, "Wallpaper"), platform::kErrorFileNotFound);

    // A value of another type is not read as a string.
    const DWORD number = 7;
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, scratch.path().c_str(), 0, KEY_SET_VALUE, &raw), ERROR_SUCCESS);
    RegSetValueExA(raw, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(raw);
    EXPECT_EQ(platform::regQueryString(key, "Number", gone), static_cast<std::uint32_t>(ERROR_INVALID_DATATYPE));
    platform::regCloseKey(key);

    // A key opened for reading refuses writes; a missing handle is reported, not followed.
    ASSERT_EQ(platform::regOpenKey(scratch.path(), platform::kKeyRead, key), 0u);
    EXPECT_EQ(platform::regSetString(key, "Wallpaper", "x"), platform::kErrorAccessDenied);
    platform::regCloseKey(key);
    EXPECT_NE(platform::regSetString(nullptr, "Wallpaper", "x"), 0u);
    EXPECT_NE(platform::regQueryString(nullptr, "Wallpaper", gone), 0u);
    platform::regCloseKey(nullptr);
}

TEST(Win32Registry, RunKeyValueIsWrittenAndDeleted)
{
    const std::string runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string valueName = "VelmoraTestRun"; // never the program's own registration
    const std::string command = "\"" + platform::moduleFileName() + "\"";

    platform::RegKey key = nullptr;
    ASSERT_EQ(platform::regCreateKey(runKey, platform::kKeyAllAccess, key), 0u);
    EXPECT_EQ(platform::regSetString(key, valueName, command), 0u);
    EXPECT_EQ(platform::regSetString(key, valueName, command), 0u); // replaced, not added twice
    platform::regCloseKey(key);

    ASSERT_EQ(platform::regOpenKey(runKey, platform::kKeyAllAccess, key), 0u);
    std::string stored;
    EXPECT_EQ(platform::regQueryString(key, valueName, stored), 0u);
    EXPECT_EQ(stored, command);
    EXPECT_EQ(platform::regDeleteValue(key, valueName), 0u);
    EXPECT_EQ(platform::regQueryString(key, valueName, stored), platform::kErrorFileNotFound);
    platform::regCloseKey(key);
}

// ---- profile functions -----------------------------------------------------------------------

TEST(Win32Profile, WritesSettingsFromNothingAndReadsThemBack)
{
    Sandbox sandbox;
    const std::string ini = native(sandbox.path("settings.ini"));

    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "1", ini), "1"); // no file yet
    for (const auto& [key, value] : {std::pair{"Random", "0"}, {"Startup", "0"}, {"Delay", "1"}, {"Display", "0"}})
        EXPECT_TRUE(platform::writeProfileString("Settings", key, value, ini)) << key;
    platform::flushProfile(ini); // its result is 0 by design on Windows
    EXPECT_EQ(Sandbox::readFile(sandbox.path("settings.ini")),
              "[Settings]\r\nRandom=0\r\nStartup=0\r\nDelay=1\r\nDisplay=0\r\n");

    // Replaced in place, names compared without case; other keys stay where they were.
    EXPECT_TRUE(platform::writeProfileString("settings", "delay", "15", ini));
    const std::string rewritten = Sandbox::readFile(sandbox.path("settings.ini"));
    EXPECT_LT(rewritten.find("Startup=0"), rewritten.find("=15"));
    EXPECT_LT(rewritten.find("=15"), rewritten.find("Display=0"));

    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Settings", "Delay", "15"},   {"SETTINGS", "random", "0"},  {"Settings", "Missing", "default"},
        {"Other", "Delay", "default"}, {"Settings", "Display", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::getProfileString(c.section, c.key, "default", ini), c.expected) << c.key;

    // The read buffer holds 2048 bytes, its NUL included.
    EXPECT_TRUE(platform::writeProfileString("Settings", "Long", std::string(3000, 'v'), ini));
    EXPECT_EQ(platform::getProfileString("Settings", "Long", "", ini), std::string(2047, 'v'));
    EXPECT_EQ(platform::getProfileString("Settings", "Long", "", ini, 10), std::string(9, 'v'));
}

TEST(Win32Profile, RefusedWritesLeaveTheFileAlone)
{
    Sandbox sandbox;
    const std::string missing = native(sandbox.path("no such folder\\settings.ini"));
    EXPECT_FALSE(platform::writeProfileString("Settings", "Delay", "1", missing));
    EXPECT_EQ(platform::getProfileString("Settings", "Delay", "9", missing), "9");

    // A line break would forge further keys; a NUL would cut the text short.
    const std::string ini = native(sandbox.writeFile("settings.ini", "[Settings]\r\nStartup=0\r\n"));
    EXPECT_FALSE(platform::writeProfileString("Settings", "Delay", "1\r\nStartup=1", ini));
    EXPECT_FALSE(platform::writeProfileString("Settings", "Delay\nStartup", "1", ini));
    EXPECT_FALSE(platform::writeProfileString("Settings]\r\n[Other", "Delay", "1", ini));
    EXPECT_FALSE(platform::writeProfileString("Settings", "Delay",
                                              std::string("1\0"
                                                          "2",
                                                          3),
                                              ini));
    EXPECT_EQ(Sandbox::readFile(sandbox.path("settings.ini")), "[Settings]\r\nStartup=0\r\n");
    EXPECT_EQ(platform::getProfileString("Settings", "Startup", "", ini), "0");
}

// ---- files and their error codes ----------------------------------------------------------------

// A file dialog's first folder: the user's Pictures known folder as the shell names it, else the
// profile folder.
TEST(Win32Places, PicturesFolderIsTheUsersPictures)
{
    char pictures[MAX_PATH] = {};
    char profile[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile), S_OK);
    const bool hasPictures =
        SHGetFolderPathA(nullptr, CSIDL_MYPICTURES, nullptr, SHGFP_TYPE_CURRENT, pictures) == S_OK &&
        (GetFileAttributesA(pictures) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        GetFileAttributesA(pictures) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(platform::picturesFolder(), std::string(hasPictures ? pictures : profile));
}

TEST(Win32Files, FailuresGiveTheSystemsErrorCodes)
{
    Sandbox sandbox;
    const std::string folder = native(sandbox.root());
    const std::string file = native(sandbox.writeFile("present.lst", "1\r\nx\r\n"));
    const std::string readOnly = native(sandbox.writeFile("locked.lst", "old"));
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));

    struct Case {
        const char* what;
        std::string path;
        std::uint32_t open;
        std::uint32_t create;
    } cases[] = {
        {"missing file", folder + "\\missing.lst", platform::kErrorFileNotFound, 0},
        {"missing folder", folder + "\\missing\\a.lst", platform::kErrorPathNotFound, platform::kErrorPathNotFound},
        {"folder", folder, platform::kErrorAccessDenied, platform::kErrorAccessDenied},
        {"read-only file", readOnly, 0, platform::kErrorAccessDenied},
        {"empty name", "", platform::kErrorPathNotFound, platform::kErrorPathNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(openForReading(c.path), c.open) << c.what;
        EXPECT_EQ(createForWriting(c.path), c.create) << c.what;
    }
    EXPECT_EQ(Sandbox::readFile(sandbox.path("locked.lst")), "old");
    EXPECT_FALSE(platform::fileExists(folder + "\\missing.lst"));

    {
        ExclusiveHolder other(file);
        ASSERT_TRUE(other.holds());
        EXPECT_EQ(openForReading(file), platform::kErrorSharingViolation);
        EXPECT_EQ(createForWriting(file), platform::kErrorSharingViolation);
    }

    std::string contents;
    EXPECT_EQ(platform::readWholeFile(file, contents), 0u);
    EXPECT_EQ(contents, "1\r\nx\r\n");
    EXPECT_EQ(platform::readWholeFile(file, contents, 3), platform::kErrorNotEnoughMemory);
    EXPECT_TRUE(platform::fileExists(file));
    EXPECT_FALSE(platform::fileExists(folder));

    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32Files, SystemMessagesAreTrimmed)
{
    for (std::uint32_t code : {platform::kErrorFileNotFound, platform::kErrorAccessDenied,
                               platform::kErrorSharingViolation, platform::kErrorDiskFull}) {
        const std::string text = platform::systemErrorMessage(code);
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_EQ(std::string(" .\r\n\t").find(text.back()), std::string::npos) << code << ": " << text;
    }
    // A code the system has no text for still gives a readable message.
    EXPECT_EQ(platform::systemErrorMessage(0x2FFFFFF0u), "System error 805306352");
}

TEST(Win32Files, SafeOutputReplacesOnlyOnCommit)
{
    Sandbox sandbox;
    const std::string target = native(sandbox.writeFile("out\\list.lst", "old"));
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN));

    {
        platform::SafeOutputFile out;
        ASSERT_EQ(out.create(target), 0u);
        ASSERT_EQ(out.write("new data", 8), 0u);
        EXPECT_EQ(Sandbox::readFile(sandbox.path("out/list.lst")), "old");
        // Dropped without commit: the old file stays and the temporary file goes.
    }
    EXPECT_EQ(Sandbox::readFile(sandbox.path("out/list.lst")), "old");
    EXPECT_EQ(namesMatching(native(sandbox.path("out\\*"))), (std::set<std::string>{".", "..", "list.lst"}));

    platform::SafeOutputFile out;
    ASSERT_EQ(out.create(target), 0u);
    ASSERT_EQ(out.write("0123456789", 10), 0u);
    ASSERT_EQ(out.writeAt(2, "ab", 2), 0u);
    ASSERT_EQ(out.writeAt(12, "zz", 2), 0u); // past the end: the file grows
    ASSERT_EQ(out.write("!", 1), 0u);        // goes on where the last plain write stopped
    ASSERT_EQ(out.commit(), 0u);
    EXPECT_EQ(Sandbox::readFile(sandbox.path("out/list.lst")), std::string("01ab456789!\0zz", 14));
    EXPECT_EQ(namesMatching(native(sandbox.path("out\\*"))), (std::set<std::string>{".", "..", "list.lst"}));
    EXPECT_TRUE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_HIDDEN); // kept from the old file

    // A new name, and a device that is written as it is.
    EXPECT_EQ(writeWhole(native(sandbox.path("out\\fresh.lst")), "0\r\n"), 0u);
    EXPECT_EQ(Sandbox::readFile(sandbox.path("out/fresh.lst")), "0\r\n");
    EXPECT_EQ(writeWhole("NUL", "into nothing"), 0u);
}

// A pipe or a device named as a file is refused at once with the file error: a read would wait
// for a writer, a write for a reader, as long as they like. The null device is still written.
TEST(Win32Files, PipesAndDevicesAreRefusedAtOnce)
{
    const std::string pipe = "\\\\.\\pipe\\velmora-test-" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE,
                                           PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // The server listens and never writes: a reader that got in would wait for ever.
    OVERLAPPED listening{};
    listening.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_FALSE(ConnectNamedPipe(server, &listening));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_EQ(openForReading(pipe), platform::kErrorAccessDenied);
    DisconnectNamedPipe(server);
    ResetEvent(listening.hEvent);
    ConnectNamedPipe(server, &listening);
    std::string contents;
    EXPECT_EQ(platform::readWholeFile(pipe, contents), platform::kErrorAccessDenied);
    DisconnectNamedPipe(server);
    ResetEvent(listening.hEvent);
    ConnectNamedPipe(server, &listening);
    EXPECT_EQ(createForWriting(pipe), platform::kErrorAccessDenied);
    CloseHandle(server);
    CloseHandle(listening.hEvent);

    EXPECT_EQ(openForReading("NUL"), platform::kErrorAccessDenied);
    EXPECT_EQ(writeWhole("NUL", "into nothing"), 0u);
}

// A target whose own path fits MAX_PATH can be written, new or replaced, although the temporary
// file beside it has a longer name.
TEST(Win32Files, TargetThatFitsMaxPathIsWritten)
{
    Sandbox sandbox;
    std::string folder = native(sandbox.root());
    while (folder.size() < MAX_PATH - 40) {
        folder += "\\" + std::string(std::min<std::size_t>(30, MAX_PATH - 40 - folder.size()), 'd');
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    }
    const std::string target = folder + "\\" + std::string(MAX_PATH - 1 - folder.size() - 1 - 5, 'n') + ".list";
    ASSERT_EQ(target.size(), std::size_t(MAX_PATH - 1));
    for (const std::string contents : {"first", "second"}) {
        ASSERT_EQ(writeWhole(target, contents), 0u) << contents;
        std::string back;
        ASSERT_EQ(platform::readWholeFile(target, back), 0u);
        EXPECT_EQ(back, contents);
    }
    EXPECT_EQ(namesMatching(folder + "\\*").size(), 3u) << "a temporary file was left";
}

// ---- directory enumeration and places -------------------------------------------------------------

TEST(Win32Directory, EnumeratesWithTheFileSystemsWildcards)
{
    Sandbox sandbox;
    for (const char* name : {"pics/a.bmp", "pics/B.BMP", "pics/c.jpg", "pics/hidden.bmp", "pics/notes.txt"})
        sandbox.writeFile(name, "x");
    ASSERT_TRUE(CreateDirectoryA(native(sandbox.path("pics/sub.bmp")).c_str(), nullptr));
    ASSERT_TRUE(SetFileAttributesA(native(sandbox.path("pics/hidden.bmp")).c_str(), FILE_ATTRIBUTE_HIDDEN));

    std::map<std::string, std::uint32_t> found;
    platform::DirectoryEnumerator enumerator;
    platform::FindData data;
    for (bool more = enumerator.findFirst(native(sandbox.path("pics\\*.bmp")), data); more;
         more = enumerator.findNext(data))
        found[lowered(data.name)] = data.attributes;
    enumerator.close();
    EXPECT_FALSE(enumerator.findNext(data));

    ASSERT_EQ(found.size(), 4u);
    EXPECT_TRUE(found.count("a.bmp") && found.count("b.bmp"));
    EXPECT_TRUE(found["hidden.bmp"] & platform::kAttributeHidden);
    EXPECT_TRUE(found["sub.bmp"] & platform::kAttributeDirectory);
    EXPECT_FALSE(found["a.bmp"] & platform::kAttributeDirectory);

    EXPECT_EQ(namesMatching(native(sandbox.path("pics\\*.JPG"))), (std::set<std::string>{"c.jpg"}));
    EXPECT_TRUE(namesMatching(native(sandbox.path("pics\\*.gif"))).empty());
    EXPECT_TRUE(namesMatching(native(sandbox.path("missing\\*.bmp"))).empty());

    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.bmp", "A.BMP", true}, {"*.bmp", "a.bmpx", false}, {"?.jpg", "ab.jpg", false}, {"a*b*c", "aXbYbZc", true},
        {"*", "", true},          {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(Win32Places, WindowsDirectoryModuleAndSeparators)
{
    const std::string windows = platform::windowsDirectory();
    ASSERT_FALSE(windows.empty());
    EXPECT_NE(windows.back(), '\\');
    const DWORD attributes = GetFileAttributesA(windows.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(platform::fileExists(windows));

    const std::string module = platform::moduleFileName();
    EXPECT_TRUE(lowered(module).ends_with("\\core_tests.exe")) << module;
    EXPECT_TRUE(platform::fileExists(module));

    EXPECT_EQ(platform::pathSeparator(), '\\');
    EXPECT_TRUE(platform::isPathDelimiter('\\'));
    EXPECT_TRUE(platform::isPathDelimiter(':'));
    EXPECT_FALSE(platform::isPathDelimiter('/'));

    std::int64_t first = 0;
    std::int64_t second = 0;
    ASSERT_TRUE(platform::queryPerformanceCounter(first));
    ASSERT_TRUE(platform::queryPerformanceCounter(second));
    EXPECT_GE(second, first);
}

// ---- desktop ------------------------------------------------------------------------------------

TEST(Win32Desktop, WallpaperIsStoredInTheProfile)
{
    const int bits = platform::screenBitsPerPixel();
    EXPECT_TRUE(bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32) << bits;

    // Only where the desktop is a throw-away one: a test never changes a real user's wallpaper.
    if (!runningUnderWine())
        GTEST_SKIP() << "changes the desktop wallpaper; runs under Wine only";
    Sandbox sandbox;
    const std::string bitmap = native(sandbox.writeFile("wall.bmp", "BM"));
    ASSERT_TRUE(platform::setDesktopWallpaper(bitmap));

    platform::RegKey key = nullptr;
    ASSERT_EQ(platform::regOpenKey("\\Control Panel\\Desktop", platform::kKeyRead, key), 0u);
    std::string stored;
    EXPECT_EQ(platform::regQueryString(key, "Wallpaper", stored), 0u);
    EXPECT_EQ(lowered(stored), lowered(bitmap));
    platform::regCloseKey(key);
}

// ---- notification area ----------------------------------------------------------------------------

namespace {

// A plain top-level window, as the shell needs one to send the icon's messages to.
class MessageWindow {
public:
    MessageWindow()
        : m_hwnd(CreateWindowExA(0, "STATIC", "velmora test", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr))
    {
    }
    ~MessageWindow()
    {
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }
    HWND hwnd() const { return m_hwnd; }

private:
    HWND m_hwnd;
};

platform::NotifyIconData iconRecord(HWND window)
{
    platform::NotifyIconData data{};
    data.cbSize = sizeof data;
    data.hWnd = platform::recordedHandle(reinterpret_cast<std::uintptr_t>(window));
    data.uID = 0;
    data.uFlags = platform::kNotifyIconMessage | platform::kNotifyIconIcon | platform::kNotifyIconTip;
    data.uCallbackMessage = WM_USER;
    data.hIcon = platform::recordedHandle(reinterpret_cast<std::uintptr_t>(LoadIconA(nullptr, IDI_APPLICATION)));
    // A tooltip that fills the field with no room for its NUL.
    std::memset(data.szTip, 'x', sizeof data.szTip);
    return data;
}

} // namespace

TEST(Win32NotifyArea, IconIsAddedAndDeletedOnceEach)
{
    MessageWindow window;
    ASSERT_NE(window.hwnd(), nullptr) << "needs a desktop (under Wine: an X display)";
    platform::NotifyIconData data = iconRecord(window.hwnd());
    EXPECT_EQ(platform::nativeHandle(data.hWnd), reinterpret_cast<std::uintptr_t>(window.hwnd()));

    ASSERT_TRUE(platform::shellNotifyIcon(platform::kNotifyIconAdd, data));
    EXPECT_FALSE(platform::shellNotifyIcon(platform::kNotifyIconAdd, data)) << "the same window and id twice";
    EXPECT_TRUE(platform::shellNotifyIcon(platform::kNotifyIconDelete, data));
    EXPECT_FALSE(platform::shellNotifyIcon(platform::kNotifyIconDelete, data)) << "nothing left to delete";
}

TEST(Win32NotifyArea, RecordOfAnotherSizeIsRefusedAndShowsNothing)
{
    MessageWindow window;
    ASSERT_NE(window.hwnd(), nullptr) << "needs a desktop (under Wine: an X display)";
    for (const std::uint32_t size : {0u, 87u, 89u, 104u, 508u}) {
        platform::NotifyIconData data = iconRecord(window.hwnd());
        data.cbSize = size;
        EXPECT_FALSE(platform::shellNotifyIcon(platform::kNotifyIconAdd, data)) << size;
        data.cbSize = sizeof data;
        EXPECT_FALSE(platform::shellNotifyIcon(platform::kNotifyIconDelete, data)) << size;
    }
}

TEST(Win32NotifyArea, MessagesAndHandlesReadBackAsTheSystemGaveThem)
{
    // Handles cross between the record's 32 bits and the system's 64 sign-extended.
    EXPECT_EQ(platform::nativeHandle(0x00010002u), std::uintptr_t{0x00010002u});
    EXPECT_EQ(platform::nativeHandle(0x80000000u), static_cast<std::uintptr_t>(std::intptr_t{-0x7fffffff - 1}));
    EXPECT_EQ(platform::recordedHandle(platform::nativeHandle(0xfffffffeu)), 0xfffffffeu);

    MessageWindow window;
    ASSERT_NE(window.hwnd(), nullptr) << "needs a desktop (under Wine: an X display)";
    ASSERT_TRUE(PostMessageA(window.hwnd(), WM_USER, 7, WM_LBUTTONDBLCLK));
    ASSERT_TRUE(PostMessageA(window.hwnd(), WM_USER + 1, ~WPARAM{0}, -2));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, window.hwnd(), WM_USER, WM_USER + 1, PM_REMOVE));
    platform::WindowMessage read = platform::windowMessageOf(&msg);
    EXPECT_EQ(platform::nativeHandle(read.hWnd), reinterpret_cast<std::uintptr_t>(window.hwnd()));
    EXPECT_EQ(read.message, 1024u);
    EXPECT_EQ(read.wParam, 7u);
    EXPECT_EQ(read.lParam, 515);
    ASSERT_TRUE(PeekMessageA(&msg, window.hwnd(), WM_USER, WM_USER + 1, PM_REMOVE));
    read = platform::windowMessageOf(&msg);
    EXPECT_EQ(read.message, 1025u);
    EXPECT_EQ(read.wParam, ~std::uintptr_t{0});
    EXPECT_EQ(read.lParam, -2);

    // A registered message: in the range the system hands out, the same on every call.
    const std::uint32_t created = platform::taskbarCreatedMessage();
    EXPECT_GE(created, 0xC000u);
    EXPECT_LE(created, 0xFFFFu);
    EXPECT_EQ(platform::taskbarCreatedMessage(), created);
}

// A settings file beside a program in a protected folder is redirected to the user's own copy
// under the local application data, mirroring the folder's path below the drive; a program
// folder the user may write keeps its file.
TEST(Win32Profile, VirtualStoreMirrorsTheProgramFolder)
{
    char local[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local), S_OK);
    EXPECT_EQ(velmora::platform::win32::virtualStorePath("C:\\Program Files\\Velmora\\settings.ini"),
              std::string(local) + "\\VirtualStore\\Program Files\\Velmora\\settings.ini");
    EXPECT_EQ(velmora::platform::win32::virtualStorePath("\\\\server\\share\\settings.ini"), "");

    const std::string exe = platform::moduleFileName();
    const std::string beside = exe.substr(0, exe.find_last_of('\\') + 1) + "settings.ini";
    EXPECT_EQ(platform::profileFileInUse(beside), beside);
    Sandbox box;
    const std::string elsewhere = native(box.path("settings.ini"));
    EXPECT_EQ(platform::profileFileInUse(elsewhere), elsewhere);
}
// The per-user copy is keyed by the path the system finally reaches: a short 8.3 name (as a
// junction or a substituted drive, which Wine does not resolve) reaches the same copy.
TEST(Win32Profile, VirtualStoreIsKeyedByTheFinalPath)
{
    Sandbox box;
    const std::string folder = native(box.path("A long folder name"));
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string plain = velmora::platform::win32::virtualStorePath(folder + "\\settings.ini");
    ASSERT_FALSE(plain.empty());

    char shortName[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(folder.c_str(), shortName, MAX_PATH);
    ASSERT_GT(length, 0u);
    ASSERT_NE(lowered(shortName), lowered(folder)) << "the system gave no short name";
    EXPECT_EQ(lowered(velmora::platform::win32::virtualStorePath(std::string(shortName) + "\\settings.ini")),
              lowered(plain));
}

// An ordinary user may not write the Windows directory (Wine lets everyone write there, so a
// folder in the file's place stands for that): a JPEG applied goes to the user's VirtualStore
// copy, where the system's redirection of an old program would put it; the registry names that
// file; the start-up scan lists the Windows directory's MyWallpaper.bmp, and reading that name
// reads the copy.
TEST(Win32Wallpaper, UnwritableWindowsDirectoryGetsTheVirtualStoreCopy)
{
    Sandbox box;
    const std::string windows = platform::windowsDirectory();
    const std::string inWindows = windows + "\\MyWallpaper.bmp";
    DeleteFileA(inWindows.c_str());
    ASSERT_TRUE(CreateDirectoryA(inWindows.c_str(), nullptr));
    char local[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local), S_OK);
    const std::string copy = velmora::convertedWallpaperPath();
    EXPECT_EQ(lowered(copy), lowered(std::string(local) + "\\VirtualStore" + windows.substr(2) + "\\MyWallpaper.bmp"));

    const std::string jpeg = box.writeFile("sea.jpg", Sandbox::readFile(VELMORA_TEST_DATA "/wallpaper/sea.jpg"));
    std::string error;
    try {
        velmora::setWallpaper(native(jpeg), "0", "0");
    } catch (const velmora::Error& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "");
    EXPECT_EQ(desktopValue("Wallpaper"), copy);
    const std::string bitmap = Sandbox::readFile(copy);
    EXPECT_EQ(bitmap.substr(0, 2), "BM");

    bool listed = false;
    platform::DirectoryEnumerator scan;
    platform::FindData found;
    for (bool more = scan.findFirst(windows + "\\*.bmp", found, platform::FindDetail::Kind); more;
         more = scan.findNext(found)) {
        if (lowered(found.name) == "mywallpaper.bmp") {
            EXPECT_FALSE(listed) << "listed twice";
            EXPECT_EQ(found.attributes & platform::kAttributeDirectory, 0u);
            listed = true;
        }
    }
    EXPECT_TRUE(listed);
    std::string read;
    EXPECT_EQ(platform::readWholeFile(inWindows, read), 0u);
    EXPECT_EQ(read, bitmap);
    EXPECT_TRUE(platform::fileExists(inWindows));

    RemoveDirectoryA(inWindows.c_str());
    DeleteFileA(copy.c_str());
}
#endif // _WIN32
