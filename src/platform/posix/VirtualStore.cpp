// Where the profile functions really read and write. An installed program lives in a folder
// its users may not write, yet its settings file is asked for beside it; like Windows' file
// virtualisation for such programs, reads and writes then go to a per-user copy whose path
// mirrors the program folder's, seeded from the file beside the program on the first write.

#include "platform/platform.h"
#include "platform/posix/Posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string canonical(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// True only for a folder that exists and refuses this user's writes; a missing folder is a
// plain failure the caller reports, not a reason to write elsewhere.
bool folderRefusesWrites(const std::string& folder)
{
    if (access(folder.c_str(), W_OK) == 0)
        return false;
    return errno == EACCES || errno == EROFS || errno == EPERM;
}

} // namespace

namespace posix {

std::string virtualStorePath(const std::string& fileName)
{
    const std::string folder = canonical(folderOf(fileName));
    const auto slash = fileName.find_last_of('/');
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (folder.empty() || name.empty())
        return {};
    return configHome() + "/velmora/VirtualStore" + (folder == "/" ? std::string() : folder) + "/" + name;
}

} // namespace posix

std::string profileFileInUse(const std::string& fileName)
{
    const std::string folder = folderOf(fileName);
    const std::string programFolder = canonical(folderOf(moduleFileName()));
    if (programFolder.empty() || canonical(folder) != programFolder || !folderRefusesWrites(folder))
        return fileName;
    const std::string copy = posix::virtualStorePath(fileName);
    return copy.empty() ? fileName : copy;
}

std::string fileForWriting(const std::string& path)
{
    const std::string inUse = profileFileInUse(path);
    if (inUse != path)
        posix::makePath(folderOf(inUse));
    return inUse;
}

namespace posix {

bool prepareProfileForWriting(const std::string& fileName, const std::string& fileInUse)
{
    if (fileInUse == fileName)
        return true;
    if (!makePath(folderOf(fileInUse)))
        return false;
    struct stat st {};
    if (stat(fileInUse.c_str(), &st) == 0)
        return true;
    // The first write starts from the system-wide file beside the program, when there is one.
    std::string seed;
    const std::uint32_t rc = readWholeFile(fileName, seed, std::size_t(256) << 20);
    if (rc == kErrorFileNotFound)
        return true;
    if (rc != kErrorSuccess)
        return false;
    return writeFileAtomically(fileInUse, seed, 0644) == kErrorSuccess;
}

} // namespace posix

} // namespace velmora::platform
