#include "platform/platform.h"
#include "platform/win32/Win32.h"

namespace velmora::platform {

struct DirectoryEnumerator::Impl {
    HANDLE find = INVALID_HANDLE_VALUE;

    ~Impl()
    {
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
    }
};

namespace {
void copyEntry(const WIN32_FIND_DATAA& found, FindData& data)
{
    data.attributes = found.dwFileAttributes;
    data.name = found.cFileName;
}
} // namespace

DirectoryEnumerator::DirectoryEnumerator() = default;
DirectoryEnumerator::~DirectoryEnumerator() = default;

bool DirectoryEnumerator::findFirst(const std::string& pattern, FindData& data, FindDetail /*detail*/)
{
    close();
    WIN32_FIND_DATAA found{};
    const HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    m_impl = std::make_unique<Impl>();
    m_impl->find = find;
    copyEntry(found, data);
    return true;
}

bool DirectoryEnumerator::findNext(FindData& data)
{
    if (!m_impl)
        return false;
    WIN32_FIND_DATAA found{};
    if (!FindNextFileA(m_impl->find, &found))
        return false;
    copyEntry(found, data);
    return true;
}

void DirectoryEnumerator::close()
{
    m_impl.reset();
}

} // namespace velmora::platform
