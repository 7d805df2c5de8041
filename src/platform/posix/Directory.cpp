/*
 * Lists the entries of one folder that match a wildcard pattern, over an open directory stream.
 * findFirst splits the path, opens the folder and fetches the first match; findNext goes on from
 * where the stream stands, through the same loop. That stream is the only position kept between
 * calls, so a new findFirst or a close ends the earlier listing.
 */
#include "platform/platform.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace velmora::platform {

struct DirectoryEnumerator::Impl {
    DIR* dir = nullptr;
    std::string folder;
    std::string pattern;
    FindDetail detail = FindDetail::All;

    ~Impl()
    {
        if (dir)
            closedir(dir);
    }

    bool next(FindData& data)
    {
        while (dir) {
            errno = 0;
            const dirent* entry = readdir(dir);
            if (!entry)
                return false;
            const std::string name = entry->d_name;
            // readdir also yields "." and "..", which reach the caller whenever the pattern
            // matches them.
            if (!wildcardMatch(pattern, name))
                continue;
            data.name = name;
            data.attributes =
                detail == FindDetail::Kind ? kindOf(dirfd(dir), *entry) : attributesOf(dirfd(dir), *entry);
            return true;
        }
        return false;
    }

    // The listing's own file type where it gives one: a folder scan then costs no call per entry.
    // Links and file systems that leave the type unknown take the stat of attributesOf.
    static std::uint32_t kindOf(int folderFd, const dirent& entry)
    {
        std::uint32_t attributes = 0;
        // d_type tells nothing of permissions, so the stat fallback drops its read-only bit too: a
        // Kind listing never reports it.
        if (entry.d_type == DT_DIR)
            attributes = kAttributeDirectory;
        else if (entry.d_type == DT_REG)
            attributes = kAttributeArchive;
        else
            return attributesOf(folderFd, entry) & ~kAttributeReadOnly;
        if (entry.d_name[0] == '.')
            attributes |= kAttributeHidden;
        return attributes;
    }

    static std::uint32_t attributesOf(int folderFd, const dirent& entry)
    {
        // One stat relative to the open folder; a dangling link is described by the link itself.
        struct stat st {};
        // Both calls fail if, say, the entry was deleted after readdir returned it; it is still
        // listed, as kAttributeNormal.
        if (fstatat(folderFd, entry.d_name, &st, 0) != 0 &&
            fstatat(folderFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return kAttributeNormal;
        std::uint32_t attributes = S_ISDIR(st.st_mode) ? kAttributeDirectory : kAttributeArchive;
        if (entry.d_name[0] == '.')
            attributes |= kAttributeHidden;
        // Read-only means no write bit for anyone: 0444 sets it, 0644 does not, whoever is asking.
        if ((st.st_mode & 0222) == 0)
            attributes |= kAttributeReadOnly;
        return attributes;
    }
};

DirectoryEnumerator::DirectoryEnumerator() = default;
DirectoryEnumerator::~DirectoryEnumerator() = default;

bool DirectoryEnumerator::findFirst(const std::string& pattern, FindData& data, FindDetail detail)
{
    close();
    auto impl = std::make_unique<Impl>();
    impl->detail = detail;
    const auto slash = pattern.find_last_of('/');
    impl->folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
    impl->pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    impl->dir = opendir(impl->folder.c_str());
    if (!impl->dir)
        return false;
    m_impl = std::move(impl);
    if (!m_impl->next(data)) {
        close();
        return false;
    }
    return true;
}

bool DirectoryEnumerator::findNext(FindData& data)
{
    return m_impl && m_impl->next(data);
}

void DirectoryEnumerator::close()
{
    m_impl.reset();
}

} // namespace velmora::platform
