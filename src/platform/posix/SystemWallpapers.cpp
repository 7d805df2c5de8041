// The pictures a new user finds at the first start. The Windows directory the program scans
// holds the system's own wallpapers on Windows; the per-user folder that stands for it here
// starts empty, so when it is made it receives links to the wallpapers this system ships: the
// backgrounds folders (GNOME's, MATE's, Debian's desktop-base), Plasma's wallpaper packages and
// loose pictures beside them. Only what the start-up scan lists (bitmaps and JPEGs) is linked;
// nothing is copied.

#include "common/Text.h"
#include "platform/platform.h"
#include "platform/posix/Posix.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora::platform::posix {

namespace {

// Bounds for a system with an unusual amount of pictures or deep folders: the first start scans
// them all, and the list shows them all.
constexpr std::size_t kMaxPictures = 1000;
constexpr int kMaxDepth = 4;

struct Picture {
    std::string path;
    std::string name; // without extension
    std::string extension;
};

// "jpg" for a JPEG (".jpeg" too: the link's own name carries the extension the scan looks for),
// "bmp" for a bitmap, "" for anything else.
std::string linkExtension(const std::string& fileName)
{
    const std::string extension = extensionOf(fileName);
    if (equalsIgnoringCase(extension, "jpg") || equalsIgnoringCase(extension, "jpeg"))
        return "jpg";
    if (equalsIgnoringCase(extension, "bmp"))
        return "bmp";
    return {};
}

std::vector<std::string> sortedEntries(const std::string& folder)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir.get()))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());
    return names;
}

class Collector {
public:
    // Every picture below `folder`; `label` goes before each name (a Plasma package's name, as
    // its own pictures are called after their sizes).
    void addTree(const std::string& folder, const std::string& label, int depth = 0)
    {
        for (const std::string& name : sortedEntries(folder)) {
            const std::string path = folder + "/" + name;
            struct stat st {};
            if (m_found.size() >= kMaxPictures || stat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                if (depth < kMaxDepth)
                    addTree(path, label, depth + 1);
            } else if (S_ISREG(st.st_mode)) {
                addFile(path, name, label);
            }
        }
    }

    // Plasma's folder: a package per folder, its pictures in contents/images; loose pictures too.
    void addPlasmaPackages(const std::string& folder)
    {
        for (const std::string& name : sortedEntries(folder)) {
            const std::string path = folder + "/" + name;
            struct stat st {};
            if (stat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                addTree(path + "/contents/images", name, kMaxDepth);
            else if (S_ISREG(st.st_mode))
                addFile(path, name, {});
        }
    }

    const std::vector<Picture>& found() const { return m_found; }

private:
    void addFile(const std::string& path, const std::string& fileName, const std::string& label)
    {
        const std::string extension = linkExtension(fileName);
        if (extension.empty() || m_found.size() >= kMaxPictures)
            return;
        // The same picture is often reachable twice (desktop-base links its themes into Plasma's
        // folder and an alternative points at one of them): one link each.
        char* real = realpath(path.c_str(), nullptr);
        if (!real)
            return;
        const bool fresh = m_seen.insert(real).second;
        std::free(real);
        if (!fresh)
            return;
        const std::string stem = fileName.substr(0, fileName.size() - extensionOf(fileName).size() - 1);
        m_found.push_back({path, label.empty() ? stem : label + " " + stem, extension});
    }

    std::vector<Picture> m_found;
    std::set<std::string> m_seen;
};

std::vector<std::string> systemDataFolders()
{
    const char* fromEnvironment = std::getenv("XDG_DATA_DIRS");
    std::string dirs = fromEnvironment ? fromEnvironment : "";
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    std::vector<std::string> folders;
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string folder = dirs.substr(start, end - start);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // The XDG rules ignore relative paths.
        if (!folder.empty() && folder.front() == '/' &&
            std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
        start = end + 1;
    }
    return folders;
}

} // namespace

void linkSystemWallpapers(const std::string& windowsFolder)
{
    Collector collector;
    for (const std::string& data : systemDataFolders()) {
        collector.addTree(data + "/backgrounds", {});
        collector.addPlasmaPackages(data + "/wallpapers");
        collector.addTree(data + "/images/desktop-base", {});
    }
    // The scan matches names without regard to case, as Windows does, so two names that differ
    // only in case would be one name there. The name the program converts JPEGs to is taken from
    // the start: a link under it would have every apply write through onto the system's picture.
    std::set<std::string> taken = {asciiLowered(kConvertedWallpaperName)};
    for (const Picture& picture : collector.found()) {
        std::string name = picture.name + "." + picture.extension;
        for (int n = 2; !taken.insert(asciiLowered(name)).second; ++n)
            name = picture.name + " (" + std::to_string(n) + ")." + picture.extension;
        // A name that cannot be made is left out; the other pictures still come.
        if (symlink(picture.path.c_str(), (windowsFolder + "/" + name).c_str()) != 0)
            continue;
    }
}

} // namespace velmora::platform::posix
