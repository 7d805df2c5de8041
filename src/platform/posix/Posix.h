#pragma once

// Helpers shared by the POSIX emulation of the platform layer. Not for use above src/platform.

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::platform::posix {

// The Windows error code that stands for an errno value.
std::uint32_t windowsErrorFromErrno(int error);
// The same for the errno of a create call, where ENOENT means a folder on the way is missing.
std::uint32_t windowsErrorFromCreateErrno(int error);

// The user's home folder: $HOME when it is an absolute path, else the one the password database
// gives. Never a shared folder such as /tmp: with neither, a path no user can create.
std::string homeFolder();
// $XDG_DATA_HOME or ~/.local/share, $XDG_CONFIG_HOME or ~/.config, $XDG_CACHE_HOME or ~/.cache.
std::string dataHome();
std::string configHome();
std::string cacheHome();
// Creates a folder and its parents (mode 0700 for new ones); false on failure.
bool makePath(const std::string& path);

// An advisory lock on `folder`/`name` (both made when missing), held for the object's life, shared
// or exclusive. While another copy holds it, the lock is tried again until `wait` has passed (never
// a blocking wait, which a lock server that does not answer would make endless, on the GUI thread);
// then it is refused with a sharing violation. A lock that cannot be taken is an error: going on
// without it could lose another copy's values. A filesystem that keeps no locks at all (ENOLCK:
// NFS without its lock service) is no such case: the file is then used without one.
class FileLock {
public:
    static constexpr std::chrono::milliseconds kWait{3000};

    FileLock(const std::string& folder, const char* name, bool exclusive, std::chrono::milliseconds wait = kWait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // 0 when held (or when the filesystem has no locks), otherwise a Windows error code saying
    // why not.
    std::uint32_t error() const;

private:
    int m_fd = -1;
    std::uint32_t m_error = 0;
    bool m_unlocked = false; // held without a lock, as the filesystem keeps none
};

// For tests only: ENOLCK comes from network filesystems alone, which no test machine has, so a
// test makes the locks above fail with it while `refuse` is set. Nothing else can be injected:
// every other failure of a lock is made for real.
void refuseLocksAsANetworkFilesystemWould(bool refuse);

// The lock of the registry hive, which also covers the start-at-logon entries that follow its Run
// values: readers share it, a writer has it alone.
class RegistryLock : public FileLock {
public:
    explicit RegistryLock(bool exclusive, std::chrono::milliseconds wait = kWait);
};

// The process's file creation mask, read without changing it (changing it for a moment would
// give a file another thread creates meanwhile the wrong permissions).
unsigned currentUmask();

// Fills a Windows directory just made with links to the JPEG and bitmap wallpapers the system
// ships (under $XDG_DATA_DIRS), one distinct name each.
void linkSystemWallpapers(const std::string& windowsFolder);

// Follows the symbolic links `path` goes through to the name that is no link (a dangling link
// gives the name it points to). Returns 0, or an error code for a loop or an unreadable link.
std::uint32_t resolveLinks(std::string& path);

// Writes `contents` to `path` through a temporary file in the same folder and a rename, so a
// reader sees either the old or the new file. Keeps the mode of an existing file; a symbolic
// link stays and the file it names is replaced. Returns 0 or a Windows error code.
std::uint32_t writeFileAtomically(const std::string& path, const std::string& contents, unsigned defaultMode = 0644);

// The per-user copy that stands for a profile file in the program folder ("" when the folder
// cannot be resolved), and, before a write to that copy, its creation from the file beside the
// program. False when the copy cannot be made.
std::string virtualStorePath(const std::string& fileName);
bool prepareProfileForWriting(const std::string& fileName, const std::string& fileInUse);

// Mirrors values of the current user's Run key as XDG autostart entries; 0 or an error code
// (an entry that is not there is removed already).
bool isRunKey(const std::string& keyPath);
std::uint32_t autostartSet(const std::string& valueName, const std::string& commandLine);
std::uint32_t autostartDelete(const std::string& valueName);
// Where an entry for a Run value lives (for tests and the removal).
std::string autostartPath(const std::string& valueName);

// The program that puts the stored wallpaper back on the root window at logon: its file name,
// where it is found for the running program ("" when it is not installed), and its autostart
// entry, which restoreWallpaperAtLogon() writes (or leaves when it is already as it should be).
inline constexpr const char* kRestoreProgramName = "velmora-restore-wallpaper";
std::string restoreProgramPath();
std::string restoreAutostartPath();
void restoreWallpaperAtLogon();
// Removes that entry: the change went to a desktop that keeps its own wallpaper across logons.
void forgetWallpaperAtLogon();

} // namespace velmora::platform::posix
