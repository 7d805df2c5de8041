#pragma once

// The operating-system services the program relies on, in C++ terms. Everything above this
// folder talks to the system only through these declarations; posix/ and win32/ implement them.
// Failures are reported as Windows error codes on every system so that messages read the same.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/Text.h"

namespace velmora::platform {

// Windows error codes the messages rely on. Other codes pass through unchanged.
inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorWriteFault = 29;
inline constexpr std::uint32_t kErrorReadFault = 30;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint32_t kErrorDirectoryNotEmpty = 145;
inline constexpr std::uint32_t kErrorFilenameTooLong = 206;
inline constexpr std::uint32_t kErrorNoMoreFiles = 18;
inline constexpr std::uint32_t kErrorMoreData = 234;

// The system's description of an error code, with trailing blanks, line breaks and dots removed.
std::string systemErrorMessage(std::uint32_t code);

// The separator between a folder and a name: "\" on Windows, "/" elsewhere.
char pathSeparator();

// True for the characters that end a folder part of a path on this system ("\" and ":" on
// Windows, "/" elsewhere).
bool isPathDelimiter(char c);
// The extension of a file name, without its dot: the text after the last "." that no path
// delimiter follows, or "" when there is none.
std::string extensionOf(const std::string& path);

// ---- Places ---------------------------------------------------------------------------------

// The Windows directory, without a trailing separator. Created on first use where it is
// emulated. Never fails: an unusable location is still returned so that later file operations
// report the real error.
std::string windowsDirectory();

// The full path of the running executable.
std::string moduleFileName();

// The folder where the user keeps pictures, for a file dialog that has no folder of its own yet:
// the user's Pictures folder when it exists, else the home folder; "" when neither is known.
std::string picturesFolder();

// The name a JPEG is converted to in the Windows directory before the desktop gets it.
inline constexpr char kConvertedWallpaperName[] = "MyWallpaper.bmp";

// Removes start-at-logon entries of this program's that name a program no longer there (after
// the program was removed or moved); the registry values themselves stay. Called once when the
// program starts. Nothing to do where the system reads the Run key itself.
void removeStaleStartAtLogonEntries();

// ---- Files ----------------------------------------------------------------------------------

// True when a file (not a directory) exists at the path.
bool fileExists(const std::string& path);

// A file opened for reading; read() fills at most `size` bytes and reports how many it read
// (0 at the end of the file).
class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens for reading; others may read the file but not write it meanwhile where the system
    // supports that. Returns 0 or an error code.
    std::uint32_t open(const std::string& path);
    std::uint32_t read(void* buffer, std::size_t size, std::size_t& bytesRead);
    // Reads at an absolute offset without moving the position read() goes on from; fewer bytes
    // than asked only at the end of the file.
    std::uint32_t readAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t& bytesRead);
    // Size of the open file in bytes, or -1 when unknown (a pipe or device).
    std::int64_t size() const;
    void close();

private:
    std::intptr_t m_handle;
};

// Asks the system to back a large buffer that is about to be filled with large pages, so that
// filling it costs a few hundred page faults instead of tens of thousands. A hint: nothing
// happens where the system has no such pages.
void preferLargePages(void* buffer, std::size_t size);

// Reads a whole file. Returns 0 or an error code; `maxBytes` bounds what is accepted
// (kErrorNotEnoughMemory beyond it).
std::uint32_t readWholeFile(const std::string& path, std::string& contents,
                            std::size_t maxBytes = std::size_t(1) << 31);

// A file being written whose old contents survive until commit() succeeds. For a regular file
// (or a name that does not exist yet) the data go to a temporary file beside the target, which
// replaces the target on commit; permissions of an existing target are kept and a symbolic link
// is written through to the file it names. A target that is not a regular file (a device such
// as /dev/full) is written directly. Dropping the object without commit() discards the
// temporary file.
class SafeOutputFile {
public:
    SafeOutputFile();
    ~SafeOutputFile();
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    // Checks that the target may be written (an existing read-only target gives access denied)
    // and opens the place the data go to. Returns 0 or an error code.
    std::uint32_t create(const std::string& path);
    // Writes all bytes or fails. Returns 0 or an error code.
    std::uint32_t write(const void* data, std::size_t size);
    // Writes at an absolute offset (the file grows as needed).
    std::uint32_t writeAt(std::uint64_t offset, const void* data, std::size_t size);
    // Flushes to disk and puts the file in place. Returns 0 or an error code.
    std::uint32_t commit();
    // Discards everything written; the target stays as it was.
    void abandon();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// ---- Directory enumeration -------------------------------------------------------------------

inline constexpr std::uint32_t kAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kAttributeHidden = 0x02;
inline constexpr std::uint32_t kAttributeSystem = 0x04;
inline constexpr std::uint32_t kAttributeVolumeLabel = 0x08;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeArchive = 0x20;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

struct FindData {
    std::uint32_t attributes = 0;
    std::string name; // the entry's name without its folder
};

// What an enumeration reports of each entry. Where the attributes cost a call per entry (POSIX,
// where only the folder listing is free), Kind reports the directory, hidden and archive bits
// alone and leaves out the read-only bit; elsewhere both report everything.
enum class FindDetail { All, Kind };

// Enumerates the entries of one folder that match a wildcard pattern such as "dir/*.bmp",
// in the order the file system returns them, matching without regard to case.
class DirectoryEnumerator {
public:
    DirectoryEnumerator();
    ~DirectoryEnumerator();
    DirectoryEnumerator(const DirectoryEnumerator&) = delete;
    DirectoryEnumerator& operator=(const DirectoryEnumerator&) = delete;

    // FindFirstFile: false when nothing matches or the folder cannot be read.
    bool findFirst(const std::string& pattern, FindData& data, FindDetail detail = FindDetail::All);
    // FindNextFile: false at the end or on failure.
    bool findNext(FindData& data);
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// True when `name` matches a wildcard pattern of "*" and "?", ignoring case.
using velmora::wildcardMatch;

// ---- Registry (current user only) -------------------------------------------------------------

struct RegistryKeyHandle;
using RegKey = RegistryKeyHandle*;

// Access masks, as the Windows calls take them.
inline constexpr std::uint32_t kKeyAllAccess = 0xF003F;
inline constexpr std::uint32_t kKeyRead = 0x20019;

// Paths are relative to HKEY_CURRENT_USER, with "\" between key names; a leading "\" is
// tolerated the way the registry wrapper strips it. Each call returns 0 or an error code.
std::uint32_t regOpenKey(const std::string& subKey, std::uint32_t access, RegKey& key);
std::uint32_t regCreateKey(const std::string& subKey, std::uint32_t access, RegKey& key);
std::uint32_t regSetString(RegKey key, const std::string& valueName, const std::string& data);
std::uint32_t regQueryString(RegKey key, const std::string& valueName, std::string& data);
std::uint32_t regDeleteValue(RegKey key, const std::string& valueName);
void regCloseKey(RegKey key);
// The string value `valueName` under `subKey`, empty when the key or the value is missing.
std::string regReadString(const std::string& subKey, const std::string& valueName);

// ---- Profile (INI) functions -----------------------------------------------------------------

// GetPrivateProfileStringA with a buffer of `bufferSize` bytes: the value of the key, or the
// default when the file, the section or the key is missing; at most bufferSize - 1 bytes.
std::string getProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                             const std::string& fileName, std::size_t bufferSize = 2048);

// WritePrivateProfileStringA: creates the file and the section when missing, replaces a key's
// value in place, keeps everything else. False when the file cannot be written.
bool writeProfileString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& fileName);

// Held while a caller writes several keys of the profile files as one change: no other copy's
// profile write comes in between, and the writes made meanwhile take no lock of their own. When
// the lock cannot be had (another copy holds it past a few seconds), those writes fail as a
// write that cannot take it does. Nothing on Windows, whose profile calls lock on their own.
class ProfileWriteLock {
public:
    ProfileWriteLock();
    ~ProfileWriteLock();
    ProfileWriteLock(const ProfileWriteLock&) = delete;
    ProfileWriteLock& operator=(const ProfileWriteLock&) = delete;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

// The file the two calls above really read and write for `fileName`. A file in the program's
// own folder (and, on Windows, in the Windows directory), when the user may not write that
// folder (an installed program, an ordinary user), is redirected to a per-user copy, as Windows
// virtualises a legacy program's writes to a protected folder: the copy lives under
// $XDG_CONFIG_HOME/velmora/VirtualStore (Linux) or the local application data's VirtualStore
// (Windows), mirroring the folder's path, and is seeded from the file beside the program on the
// first write. Every other file is used where it is.
std::string profileFileInUse(const std::string& fileName);

// Where the program writes a file of its own that belongs in one of those folders (the
// converted wallpaper in the Windows directory): `path` itself, or the per-user copy above with
// its folders made. Reading the folder sees the copy in the file's place, as a redirected program
// sees it: InputFile and fileExists open the copy, and the enumeration lists it under its name.
std::string fileForWriting(const std::string& path);

// The flush form of WritePrivateProfileStringA (no section, key or value). Returns what the
// system returns, which is 0 on Windows by design; callers do not examine it.
bool flushProfile(const std::string& fileName);

// ---- Desktop ---------------------------------------------------------------------------------

// SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, path, SPIF_UPDATEINIFILE | SPIF_SENDCHANGE):
// shows the bitmap with the "WallpaperStyle" and "TileWallpaper" values in the registry at this
// moment and stores "Wallpaper" in the registry. Returns false on failure, never throws.
bool setDesktopWallpaper(const std::string& bitmapPath);

// Why the last setDesktopWallpaper call failed, for the layer above to tell the user.
enum class DesktopFailure {
    NoReason,    // the call succeeded, or the system gives no reason (Windows)
    NoDesktop,   // neither a display nor a desktop that could be spoken to
    Unsupported, // a desktop runs, but none that takes a wallpaper from us
    Refused,     // the desktop was reached and did not take the picture
    NotABitmap,  // the file is no bitmap that could be shown
};
DesktopFailure lastDesktopWallpaperFailure();

// The screen's bits per pixel (32 when no display is attached).
int screenBitsPerPixel();

// ---- The shell's notification area (Windows) -------------------------------------------------

// Where the shell keeps the notification area itself (Windows), the tray layer hands it the icon
// record through these calls. Elsewhere the tray layer shows the icon through the desktop's own
// tray and these are not built.

// The notification-icon record in its first, 88-byte form. Handles are 32 bits wide, as in the
// record of 32-bit Windows; on 64-bit Windows only the low 32 bits of a window or icon handle
// are significant, so the same record serves both.
struct NotifyIconData {
    std::uint32_t cbSize;
    std::uint32_t hWnd;
    std::uint32_t uID;
    std::uint32_t uFlags;
    std::uint32_t uCallbackMessage;
    std::uint32_t hIcon;
    char szTip[64];
};
static_assert(sizeof(NotifyIconData) == 88, "the notification-icon record is 88 bytes");

// The requests and flags, named apart from the system headers' macros of the same values.
inline constexpr std::uint32_t kNotifyIconAdd = 0;     // NIM_ADD
inline constexpr std::uint32_t kNotifyIconDelete = 2;  // NIM_DELETE
inline constexpr std::uint32_t kNotifyIconMessage = 1; // NIF_MESSAGE
inline constexpr std::uint32_t kNotifyIconIcon = 2;    // NIF_ICON
inline constexpr std::uint32_t kNotifyIconTip = 4;     // NIF_TIP

// Shell_NotifyIconA with the record. False, with nothing shown or removed, when cbSize is not
// the record's size or the shell refuses (no taskbar, an icon that is already there or is not).
bool shellNotifyIcon(std::uint32_t message, const NotifyIconData& data);

// A native handle (HWND, HICON) as the record carries it, and back.
std::uint32_t recordedHandle(std::uintptr_t nativeHandle);
std::uintptr_t nativeHandle(std::uint32_t recordedHandle);

// A window message as the system delivered it.
struct WindowMessage {
    std::uint32_t hWnd = 0; // as the record carries it
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};
// Reads the system's own message record (a MSG, as native event filters receive it).
WindowMessage windowMessageOf(const void* nativeMessage);

// The message the shell broadcasts to every top-level window when the taskbar has been created
// again (after the shell restarted): icons shown before are gone and must be added again.
std::uint32_t taskbarCreatedMessage();

// ---- The end of the session -----------------------------------------------------------------

// POSIX: from now on SIGTERM, SIGHUP and SIGINT (each unless it was ignored when the program
// started, as under nohup) only write a byte to a pipe, whose non-blocking read end this returns
// for the event loop to watch; a second signal of the same kind ends the program at once, as if
// none had been caught. Windows tells the end of a session by window messages instead: -1.
int catchEndSignals();

// True for the window message that tells a window the session is ending now (Windows'
// WM_ENDSESSION with its first parameter set): the system may end the process as soon as the
// message has been handled.
bool isSessionEndMessage(const WindowMessage& message);

// ---- One program per user session ----------------------------------------------------------

// What a later start of the program hands to the running copy: the launcher's permission for
// a window to come to the front, under both names it goes by. Either may be empty (a start
// from a terminal carries none).
struct ActivationRequest {
    std::string startupId;       // X11 startup notification (DESKTOP_STARTUP_ID)
    std::string activationToken; // Wayland xdg-activation (XDG_ACTIVATION_TOKEN)
    // When the caller stops waiting, on the clock every process of the machine shares
    // (monotonicMs()); 0: it waits for good. A request taken up later is refused, never carried
    // out behind the back of a caller that reported it as failed.
    std::int64_t deadlineMs = 0;
};

// A verb of the command line or the launcher for the running copy: its name, whether the caller
// waits for its output (a query), and the launcher's permission to come to the front.
struct Command {
    std::string action;
    bool query = false;
    ActivationRequest activation;
};

// The running copy's answer: done, with the verb's output; or not, with the error's text.
struct Answer {
    bool done = false;
    std::string text;
};

// How long a verb may wait for the running copy to take it up (a copy busy with a large picture
// on a slow desktop takes seconds), and then how long its caller waits on for the work to end.
inline constexpr int kCommandDeadlineMs = 30000;
inline constexpr int kCommandWorkMs = 15000;

// Milliseconds of the clock every process of the machine shares and nothing sets back
// (CLOCK_MONOTONIC; on Windows the tick count since the system started).
std::int64_t monotonicMs();
// The refusal of a request taken up after its deadline.
inline constexpr char kTooLate[] = "The request came after its caller had stopped waiting; it was not carried out.";
// True when the request's caller has stopped waiting for it.
inline bool pastDeadline(const ActivationRequest& request)
{
    return request.deadlineMs != 0 && monotonicMs() >= request.deadlineMs;
}

// The program's claim on the user's session: the first copy answers every later start, and a
// later start hands its request over and ends. Linux: the application ID as a name on the
// session bus, answering org.freedesktop.Application.Activate; Windows: a mutex in the
// session's namespace and a message-only window of the application ID's class.
class SingleInstance {
public:
    enum class Role {
        First,      // this copy answers later starts (or there is no session to claim)
        HandedOver, // the running copy took the request: end now, before touching any setting
        Unanswered, // a copy holds the session but did not answer in time: run on alone
        NotRunning, // (send) no copy holds the session
    };
    // Called once with the answer, when the request was carried out or refused; it may be kept
    // and called later, from the GUI thread. Empty when nobody waits for the answer. A reply
    // dropped uncalled tells the caller at once that the request was not carried out.
    using Reply = std::function<void(const Answer&)>;
    using ActivationHandler = std::function<void(const ActivationRequest&, Reply)>;
    using CommandHandler = std::function<void(const Command&, Reply)>;

    // `applicationId` is the reverse-DNS ID of the AppStream file.
    explicit SingleInstance(std::string applicationId);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Claims the session, or asks the copy that holds it to come forward with `request` and
    // waits at most `timeoutMs` for its answer. Call once, before any setting is read.
    Role claim(const ActivationRequest& request, int timeoutMs = 2000);
    // Claims the session as the plain claim does, or hands `command` to the copy that holds it and
    // waits for its answer until the command's deadline.
    Role claim(const Command& command, Answer& answer, int timeoutMs = 2000);
    // Hands `command` to the copy that holds the session and waits for its answer; never claims
    // the session (NotRunning when no copy holds it).
    Role send(const Command& command, Answer& answer, int timeoutMs = 2000);
    // Where the first copy's later starts go. Requests come one at a time in the order they
    // arrived, on whatever thread the system hands them over (on Linux the bus's own, on Windows
    // the GUI thread): the handler passes them to the GUI thread's event loop and returns at once.
    // Requests that arrived before the handler of theirs was set wait, in order, until it is.
    void setActivationHandler(ActivationHandler handler);
    // Where the verbs of later starts and of the launcher go, in the same way.
    void setCommandHandler(CommandHandler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The request the launcher handed this process in its environment.
ActivationRequest launchActivationRequest();

// Whether the system's own commands take "/?" for their help (Windows').
#ifdef _WIN32
inline constexpr bool kSlashHelp = true;
#else
inline constexpr bool kSlashHelp = false;
#endif

// Why no window can open, told before the toolkit tries (it aborts without a display): empty when
// a display may be there, or when the toolkit was given a platform of its own choosing (offscreen,
// a VNC server) and will say itself. Windows always has its desktop.
#ifdef _WIN32
inline std::string missingDisplay(bool)
{
    return {};
}
#else
std::string missingDisplay(bool platformChosen);
#endif

// Lets what the program prints reach the terminal it was started from. A Windows program of
// the windowed kind has no console of its own: it attaches to its parent's when its standard
// output and error are not redirected. Elsewhere nothing is needed.
void attachStartingConsole();

// Which window system a window lives on, as the toolkit reports it.
enum class WindowSystem { X11, Wayland, Other };

// Lets a window come to the front at a request that reached the program from outside its own
// windows (a later start): on X11 the window manager is asked to activate it with the time the
// startup notification carries (focus-stealing prevention keeps out requests without one) and
// the launcher's notification is ended; on Wayland the token is left where the toolkit's next
// activation of a window takes it from; elsewhere nothing is needed. The caller then raises and
// activates the window as usual.
void prepareWindowActivation(WindowSystem system, std::uintptr_t nativeWindow, const ActivationRequest& request);

// ---- Clocks ----------------------------------------------------------------------------------

// QueryPerformanceCounter: false when there is no such counter.
bool queryPerformanceCounter(std::int64_t& counter);
// GetTickCount: milliseconds since the system started, wrapping at 2^32.
std::uint32_t tickCount();

} // namespace velmora::platform
