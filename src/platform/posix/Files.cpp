#include "platform/platform.h"
#include "platform/posix/Posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora::platform {

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 30; // largest single read or write

// Writes every byte, at `offset` when one is given (leaving the sequential position alone),
// else at the current position.
std::uint32_t writeAll(int fd, const char* data, std::size_t size, const std::uint64_t* offset = nullptr)
{
    std::uint64_t at = offset ? *offset : 0;
    while (size > 0) {
        const std::size_t piece = size < kChunk ? size : kChunk;
        const ssize_t n = offset ? ::pwrite(fd, data, piece, static_cast<off_t>(at)) : ::write(fd, data, piece);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return posix::windowsErrorFromErrno(errno);
        }
        if (n == 0)
            return kErrorDiskFull;
        data += n;
        at += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return kErrorSuccess;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

namespace posix {

std::uint32_t resolveLinks(std::string& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return kErrorSuccess;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = readlink(path.c_str(), target.data(), PATH_MAX);
        if (n <= 0)
            return windowsErrorFromErrno(n < 0 ? errno : ENOENT);
        std::string next(target.data(), static_cast<std::size_t>(n));
        path = next.front() == '/' ? next : folderOf(path) + "/" + next;
    }
    // A loop: replacing the last link read would cut the loop open and lose a link of the user's.
    return windowsErrorFromErrno(ELOOP);
}

unsigned currentUmask()
{
    // The kernel shows it in the process's status (since Linux 4.7). Where it does not, the mask
    // can only be read by setting it: to the most careful one for that moment, never to 0.
    std::string status;
    if (readWholeFile("/proc/self/status", status, std::size_t(1) << 20) == kErrorSuccess) {
        const auto at = status.find("\nUmask:");
        if (at != std::string::npos) {
            char* end = nullptr;
            const unsigned long mask = std::strtoul(status.c_str() + at + 7, &end, 8);
            if (end != status.c_str() + at + 7 && mask <= 0777)
                return unsigned(mask);
        }
    }
    const mode_t mask = umask(0077);
    umask(mask);
    return mask;
}

} // namespace posix

namespace {

// Creates a uniquely named file in `folder`; returns its descriptor or -1 with errno set.
int createTemporaryBeside(const std::string& target, std::string& tempPath)
{
    const auto slash = target.find_last_of('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folderOf(target) + "/." + name + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd >= 0)
        tempPath = buffer.data();
    return fd;
}

bool syncFolder(const std::string& folder)
{
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return false;
    const bool ok = fsync(dfd) == 0 || errno == EINVAL;
    ::close(dfd);
    return ok;
}

// Takes a descriptor opened with O_NONBLOCK: closes it and refuses it unless it is a regular file
// (or, when `orDevice`, a character device), else makes its reads and writes blocking again.
std::uint32_t keepOnlyRegularFile(int fd, bool orDevice = false)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (orDevice && S_ISCHR(st.st_mode)))) {
        ::close(fd);
        return kErrorAccessDenied;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        return posix::windowsErrorFromErrno(e);
    }
    return kErrorSuccess;
}

} // namespace

// ---- InputFile -------------------------------------------------------------------------------

InputFile::InputFile() : m_handle(-1)
{
}

InputFile::~InputFile()
{
    close();
}

std::uint32_t InputFile::open(const std::string& path)
{
    close();
    if (path.empty())
        return kErrorPathNotFound;
    // A pipe, a device or a folder is no file to read: opening a pipe waits for a writer that may
    // never come, and opening a device can act on it. The stat spares them the open; the
    // non-blocking open and the check of what was really opened close the gap after it.
    if (struct stat st{}; stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return kErrorAccessDenied;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file and a missing folder on the way are different errors on Windows.
        if (errno == ENOENT) {
            struct stat folder {};
            const bool folderThere = stat(folderOf(path).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
            return folderThere ? kErrorFileNotFound : kErrorPathNotFound;
        }
        return posix::windowsErrorFromErrno(errno);
    }
    if (const std::uint32_t rc = keepOnlyRegularFile(fd))
        return rc;
    m_handle = fd;
    return kErrorSuccess;
}

std::uint32_t InputFile::read(void* buffer, std::size_t size, std::size_t& bytesRead)
{
    bytesRead = 0;
    if (m_handle < 0)
        return 6; // ERROR_INVALID_HANDLE
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(m_handle), buffer, size < kChunk ? size : kChunk);
        if (n >= 0) {
            bytesRead = static_cast<std::size_t>(n);
            return kErrorSuccess;
        }
        if (errno != EINTR)
            return posix::windowsErrorFromErrno(errno);
    }
}

std::uint32_t InputFile::readAt(std::uint64_t offset, void* buffer, std::size_t size, std::size_t& bytesRead)
{
    bytesRead = 0;
    if (m_handle < 0)
        return 6; // ERROR_INVALID_HANDLE
    auto* out = static_cast<char*>(buffer);
    while (bytesRead < size) {
        const std::size_t want = std::min(size - bytesRead, kChunk);
        const ssize_t n =
            ::pread(static_cast<int>(m_handle), out + bytesRead, want, static_cast<off_t>(offset + bytesRead));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return posix::windowsErrorFromErrno(errno);
        }
        if (n == 0)
            break;
        bytesRead += static_cast<std::size_t>(n);
    }
    return kErrorSuccess;
}

std::int64_t InputFile::size() const
{
    struct stat st {};
    if (m_handle < 0 || fstat(static_cast<int>(m_handle), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

void InputFile::close()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

// ---- SafeOutputFile --------------------------------------------------------------------------

struct SafeOutputFile::Impl {
    int fd = -1;
    bool direct = false;
    bool existed = false;
    mode_t mode = 0;
    std::string target;
    std::string temp;

    void discard()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!temp.empty())
            ::unlink(temp.c_str());
        temp.clear();
    }
};

SafeOutputFile::SafeOutputFile() : m_impl(std::make_unique<Impl>())
{
}

SafeOutputFile::~SafeOutputFile()
{
    abandon();
}

std::uint32_t SafeOutputFile::create(const std::string& path)
{
    abandon();
    if (path.empty())
        return kErrorPathNotFound;
    Impl& d = *m_impl;
    d.target = path;
    if (const std::uint32_t rc = posix::resolveLinks(d.target))
        return rc;

    struct stat st {};
    if (stat(d.target.c_str(), &st) == 0) {
        if (S_ISCHR(st.st_mode)) {
            // A device cannot be replaced by a rename; it is written as it is. Opened without
            // waiting, and only when what opened is still a device (or a file).
            const int fd = ::open(d.target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return posix::windowsErrorFromCreateErrno(errno);
            if (const std::uint32_t rc = keepOnlyRegularFile(fd, true))
                return rc;
            d.fd = fd;
            d.direct = true;
            return kErrorSuccess;
        }
        // A folder, and a pipe, whose open waits for a reader and whose writes wait for it to
        // read, as long as it likes.
        if (!S_ISREG(st.st_mode))
            return kErrorAccessDenied;
        // A file without any write permission stands for the read-only attribute, which even
        // an administrator cannot write through.
        if ((st.st_mode & 0222) == 0 || access(d.target.c_str(), W_OK) != 0)
            return kErrorAccessDenied;
        d.existed = true;
        d.mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return posix::windowsErrorFromCreateErrno(errno);
    } else if (struct stat folder{}; stat(folderOf(d.target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return kErrorPathNotFound;
    }

    const int fd = createTemporaryBeside(d.target, d.temp);
    if (fd >= 0) {
        d.fd = fd;
        return kErrorSuccess;
    }
    const int tempError = errno;
    if (d.existed) {
        // The folder refuses new files but the file itself may be writable: write in place
        // rather than fail.
        const int direct = ::open(d.target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
        if (direct >= 0 && keepOnlyRegularFile(direct) == kErrorSuccess) {
            d.fd = direct;
            d.direct = true;
            return kErrorSuccess;
        }
    }
    return posix::windowsErrorFromCreateErrno(tempError);
}

std::uint32_t SafeOutputFile::write(const void* data, std::size_t size)
{
    if (m_impl->fd < 0)
        return 6;
    return writeAll(m_impl->fd, static_cast<const char*>(data), size);
}

std::uint32_t SafeOutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t size)
{
    if (m_impl->fd < 0)
        return 6;
    return writeAll(m_impl->fd, static_cast<const char*>(data), size, &offset);
}

std::uint32_t SafeOutputFile::commit()
{
    Impl& d = *m_impl;
    if (d.fd < 0)
        return 6;
    if (d.direct) {
        struct stat st {};
        const bool regular = fstat(d.fd, &st) == 0 && S_ISREG(st.st_mode);
        const int syncResult = regular ? fsync(d.fd) : 0;
        const int syncError = errno;
        const int closeResult = ::close(d.fd);
        const int closeError = errno;
        d.fd = -1;
        if (syncResult != 0)
            return posix::windowsErrorFromErrno(syncError);
        if (closeResult != 0)
            return posix::windowsErrorFromErrno(closeError);
        return kErrorSuccess;
    }
    const mode_t mode = d.existed ? d.mode : (0666 & ~mode_t(posix::currentUmask()));
    if (fchmod(d.fd, mode) != 0 || fsync(d.fd) != 0) {
        const int e = errno;
        d.discard();
        return posix::windowsErrorFromErrno(e);
    }
    if (::close(d.fd) != 0) {
        const int e = errno;
        d.fd = -1;
        d.discard();
        return posix::windowsErrorFromErrno(e);
    }
    d.fd = -1;
    if (::rename(d.temp.c_str(), d.target.c_str()) != 0) {
        const int e = errno;
        d.discard();
        return posix::windowsErrorFromErrno(e);
    }
    d.temp.clear();
    syncFolder(folderOf(d.target));
    return kErrorSuccess;
}

void SafeOutputFile::abandon()
{
    if (m_impl)
        m_impl->discard();
    m_impl = std::make_unique<Impl>();
}

// ---- small helpers for the emulated registry, profile and autostart files ----------------------

namespace posix {

std::uint32_t writeFileAtomically(const std::string& requestedPath, const std::string& contents, unsigned defaultMode)
{
    // Through a symbolic link to the file it names (a settings file kept with the user's other
    // dotfiles stays a link, and the file it names is what changes); a dangling link gets the
    // file it names.
    std::string path = requestedPath;
    if (const std::uint32_t rc = resolveLinks(path))
        return rc;
    std::string temp;
    const int fd = createTemporaryBeside(path, temp);
    if (fd < 0)
        return windowsErrorFromCreateErrno(errno);
    struct stat st {};
    const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : static_cast<mode_t>(defaultMode);
    std::uint32_t rc = writeAll(fd, contents.data(), contents.size());
    if (rc == kErrorSuccess && (fchmod(fd, mode) != 0 || fsync(fd) != 0))
        rc = windowsErrorFromErrno(errno);
    if (::close(fd) != 0 && rc == kErrorSuccess)
        rc = windowsErrorFromErrno(errno);
    if (rc == kErrorSuccess && ::rename(temp.c_str(), path.c_str()) != 0)
        rc = windowsErrorFromErrno(errno);
    if (rc != kErrorSuccess) {
        ::unlink(temp.c_str());
        return rc;
    }
    syncFolder(folderOf(path));
    return kErrorSuccess;
}

} // namespace posix

} // namespace velmora::platform
