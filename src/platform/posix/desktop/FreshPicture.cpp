/*
 * Makes, recognises and removes the stamped file names under which wallpapers are handed to a
 * desktop. The folder itself is the only record: each new stamp comes from the clock or from the
 * newest name found there, and clean-up reads the same names back. Callers first get a folder for
 * their backend, then a path or link in it, and after the change either keep the shown name, which
 * prunes older ones, or discard it.
 */
#include "platform/posix/desktop/FreshPicture.h"

#include "platform/posix/Posix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace velmora::platform::desktop {

namespace {

constexpr const char kPrefix[] = "wallpaper-";
constexpr const char kSuffix[] = ".bmp";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
constexpr std::size_t kStampDigits = 16;

// The stamp of one of our names, or false for any other file.
bool stampOf(const std::string& name, std::uint64_t& stamp)
{
    // The length test comes first because it keeps the later offsets inside the string: 10 + 16 +
    // 4 = 30 characters.
    if (name.size() != kPrefixLength + kStampDigits + kSuffixLength || name.compare(0, kPrefixLength, kPrefix) != 0 ||
        name.compare(kPrefixLength + kStampDigits, kSuffixLength, kSuffix) != 0)
        return false;
    stamp = 0;
    for (std::size_t i = kPrefixLength; i < kPrefixLength + kStampDigits; ++i) {
        const char c = name[i];
        // Upper-case digits are refused, so nameFor() turns an accepted stamp back into exactly
        // the name it was read from; keepShownPicture() relies on that to delete the right file.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        stamp = stamp << 4 | std::uint64_t(digit);
    }
    return true;
}

std::string nameFor(std::uint64_t stamp)
{
    char name[kPrefixLength + kStampDigits + kSuffixLength + 1];
    // Zero padding keeps every name the length stampOf() demands, even for a small stamp.
    std::snprintf(name, sizeof name, "%s%016llx%s", kPrefix, static_cast<unsigned long long>(stamp), kSuffix);
    return name;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Our names in `folder`, by stamp.
std::vector<std::uint64_t> stampsIn(const std::string& folder)
{
    std::vector<std::uint64_t> stamps;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir)
        return stamps;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::uint64_t stamp = 0;
        if (stampOf(entry->d_name, stamp))
            stamps.push_back(stamp);
    }
    return stamps;
}

bool isValidUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        const int extra = c < 0x80                ? 0
                          : c >= 0xC2 && c < 0xE0 ? 1
                          : c >= 0xE0 && c < 0xF0 ? 2
                          : c >= 0xF0 && c < 0xF5 ? 3
                                                  : -1;
        // Refuses a sequence cut off by the end of the text: a three-byte lead at index 5 of 7
        // bytes gives 5 + 2 >= 7. The added 1 lets a plain ASCII last byte through.
        if (extra < 0 || i + std::size_t(extra) >= text.size() + (extra == 0 ? 1 : 0))
            return false;
        // The mask keeps the payload bits of the lead byte. E2 82 AC starts as 2, becomes 0x82,
        // then 0x20AC.
        std::uint32_t code = extra == 0 ? c : c & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char next = text[i + std::size_t(k)];
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3Fu);
        }
        // The smallest code that needs each length; E0 80 80 decodes to 0, below 0x800, and is
        // refused as overlong.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}

} // namespace

std::string desktopPictureFolder(const std::string& backend)
{
    // The name must stay a single path component, or the folder would land outside "desktops".
    if (backend.empty() || backend.find('/') != std::string::npos || backend == "." || backend == "..")
        return {};
    const std::string folder = posix::dataHome() + "/velmora/desktops/" + backend;
    if (!posix::makePath(folder))
        return {};
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    return folder;
}

std::string freshPicturePath(const std::string& folder)
{
    if (folder.empty())
        return {};
    std::uint64_t newest = 0;
    for (std::uint64_t stamp : stampsIn(folder))
        newest = std::max(newest, stamp);
    // The clock keeps names apart across a cleared folder; counting on from the newest keeps
    // them growing when the clock goes back.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::uint64_t clock = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    // With 500 as the newest stamp, a clock at 300 gives 501 and a clock at 900 gives 900.
    return folder + "/" + nameFor(std::max(clock, newest + 1));
}

std::string freshPictureLink(const std::string& target, const std::string& folder)
{
    std::error_code ec;
    // A relative link target would be resolved from the link's folder, not from the working
    // directory.
    const std::string absolute = std::filesystem::absolute(target, ec).lexically_normal().string();
    if (ec || absolute.empty())
        return {};
    // Another copy of the program may take the same stamp at the same moment: the link is only
    // ever made where nothing is, so one of them tries the next name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Scans the folder again on each attempt, so a name that has just collided now counts
        // among the existing ones.
        const std::string link = freshPicturePath(folder);
        if (link.empty())
            return {};
        if (::symlink(absolute.c_str(), link.c_str()) == 0)
            return link;
        // Only a taken name is worth another try.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

std::string desktopPictureName(const std::string& path, const std::string& folder)
{
    const std::string link = freshPictureLink(path, folder);
    if (link.empty() || isValidUtf8(link))
        return link;
    ::unlink(link.c_str());
    return {};
}

void keepShownPicture(const std::string& shown)
{
    const std::size_t slash = shown.rfind('/');
    std::uint64_t shownStamp = 0;
    if (slash == std::string::npos || !stampOf(shown.substr(slash + 1), shownStamp))
        return;
    const std::string folder = shown.substr(0, slash);
    const std::vector<std::uint64_t> stamps = stampsIn(folder);
    std::uint64_t before = 0;
    for (std::uint64_t stamp : stamps)
        if (stamp < shownStamp)
            before = std::max(before, stamp);
    // With stamps 10, 20, 30 and 40 and 30 shown, `before` is 20 and only 10 goes. Without an
    // older name it stays 0 and nothing is removed.
    for (std::uint64_t stamp : stamps)
        if (stamp < before)
            ::unlink((folder + "/" + nameFor(stamp)).c_str());
}

void discardPicture(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    std::uint64_t stamp = 0;
    // Unlinking a symbolic link removes the link and leaves the user's picture; names not of our
    // form are left alone.
    if (slash != std::string::npos && stampOf(name.substr(slash + 1), stamp))
        ::unlink(name.c_str());
}

} // namespace velmora::platform::desktop
