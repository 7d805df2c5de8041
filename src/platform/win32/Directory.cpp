#include "platform/platform.h"
#include "platform/win32/Win32.h"

#include <vector>

namespace velmora::platform {

namespace {

void copyEntry(const WIN32_FIND_DATAA& found, FindData& data)
{
    data.attributes = found.dwFileAttributes;
    data.name = found.cFileName;
}

bool sameName(const std::string& a, const std::string& b)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

} // namespace

// A folder whose files the program redirects to the user's VirtualStore shows the redirected
// copies in its listing, under their own names and in the place of what stands there under that
// name, as a redirected program sees such a folder; copies of names the folder lacks follow its
// own entries.
struct DirectoryEnumerator::Impl {
    HANDLE find = INVALID_HANDLE_VALUE;
    std::vector<FindData> copies;
    std::vector<bool> shown;
    std::size_t nextCopy = 0;

    ~Impl()
    {
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
    }

    void collectCopies(const std::string& pattern)
    {
        const auto slash = pattern.find_last_of("\\/");
        if (slash == std::string::npos)
            return;
        const std::string folder = pattern.substr(0, slash);
        const std::string mirror = win32::virtualStoreFolderFor(folder);
        if (mirror.empty())
            return;
        WIN32_FIND_DATAA found{};
        const HANDLE h = FindFirstFileA((mirror + pattern.substr(slash)).c_str(), &found);
        if (h == INVALID_HANDLE_VALUE)
            return;
        do {
            FindData data;
            copyEntry(found, data);
            // Only a copy that stands for its file now: one the redirection still leads to.
            if ((data.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                profileFileInUse(folder + "\\" + data.name) == mirror + "\\" + data.name)
                copies.push_back(std::move(data));
        } while (FindNextFileA(h, &found));
        FindClose(h);
        shown.assign(copies.size(), false);
    }

    // The folder's own entry, or the copy that stands in its place.
    void overlay(FindData& data)
    {
        for (std::size_t i = 0; i < copies.size(); ++i) {
            if (!shown[i] && sameName(copies[i].name, data.name)) {
                shown[i] = true;
                data = copies[i];
                return;
            }
        }
    }

    bool nextUnshownCopy(FindData& data)
    {
        for (; nextCopy < copies.size(); ++nextCopy) {
            if (!shown[nextCopy]) {
                shown[nextCopy] = true;
                data = copies[nextCopy++];
                return true;
            }
        }
        return false;
    }
};

DirectoryEnumerator::DirectoryEnumerator() = default;
DirectoryEnumerator::~DirectoryEnumerator() = default;

bool DirectoryEnumerator::findFirst(const std::string& pattern, FindData& data, FindDetail /*detail*/)
{
    close();
    auto impl = std::make_unique<Impl>();
    impl->collectCopies(pattern);
    WIN32_FIND_DATAA found{};
    impl->find = FindFirstFileA(pattern.c_str(), &found);
    if (impl->find != INVALID_HANDLE_VALUE) {
        copyEntry(found, data);
        impl->overlay(data);
    } else if (!impl->nextUnshownCopy(data)) {
        return false;
    }
    m_impl = std::move(impl);
    return true;
}

bool DirectoryEnumerator::findNext(FindData& data)
{
    if (!m_impl)
        return false;
    WIN32_FIND_DATAA found{};
    if (m_impl->find != INVALID_HANDLE_VALUE) {
        if (FindNextFileA(m_impl->find, &found)) {
            copyEntry(found, data);
            m_impl->overlay(data);
            return true;
        }
        FindClose(m_impl->find);
        m_impl->find = INVALID_HANDLE_VALUE;
    }
    return m_impl->nextUnshownCopy(data);
}

void DirectoryEnumerator::close()
{
    m_impl.reset();
}

} // namespace velmora::platform
