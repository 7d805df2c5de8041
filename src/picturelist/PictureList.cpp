/*
 * Keeps the whole list as one run of text plus a table of offsets, entry i spanning offset i up to
 * offset i + 1. The table holds one offset more than there are entries, so each change to the text
 * must be matched there. Additions pass through append, which enforces both limits. A view points
 * into the text, so a later change to the list can invalidate it.
 */
#include "picturelist/PictureList.h"

#include "common/Error.h"
#include "platform/platform.h"

namespace velmora {

namespace {
const char* const kUnableToInsert = "Unable to insert a line";
}

std::string_view PictureList::view(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= count())
        throw Error(listIndexOutOfBounds(index));
    const auto begin = m_offsets[static_cast<std::size_t>(index)];
    const auto end = m_offsets[static_cast<std::size_t>(index) + 1];
    return std::string_view(m_text).substr(begin, end - begin);
}

std::string PictureList::at(int index) const
{
    return std::string(view(index));
}

void PictureList::append(std::string_view entry)
{
    if (count() >= kMaxEntries || m_text.size() + entry.size() > kMaxTextBytes)
        throw Error(kUnableToInsert);
    m_text.append(entry);
    m_offsets.push_back(m_text.size());
}

void PictureList::appendAll(const std::vector<std::string>& entries)
{
    std::size_t bytes = 0;
    for (const auto& e : entries)
        bytes += e.size();
    // One allocation serves the batch; reserve caps the request, and append still raises at the
    // first entry that does not fit.
    reserve(count() + entries.size(), m_text.size() + bytes);
    for (const auto& e : entries)
        append(e);
}

void PictureList::removeAt(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= count())
        return;
    const auto i = static_cast<std::size_t>(index);
    const auto begin = m_offsets[i];
    const auto length = m_offsets[i + 1] - begin;
    m_text.erase(begin, length);
    // With "ab", "c", "def" the offsets are 0, 2, 3, 6; removing index 1 drops the 3 and lowers
    // the 6 by 1, leaving 0, 2, 5.
    m_offsets.erase(m_offsets.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    for (auto it = m_offsets.begin() + static_cast<std::ptrdiff_t>(i) + 1; it != m_offsets.end(); ++it)
        *it -= length;
}

void PictureList::clear()
{
    m_text.clear();
    // The leading 0 must stay, since count() subtracts one from the table's size and would wrap on
    // an empty table.
    m_offsets.assign(1, 0);
}

void PictureList::reserve(std::size_t entries, std::size_t textBytes)
{
    if (entries > kMaxEntries)
        entries = kMaxEntries;
    if (textBytes > kMaxTextBytes)
        textBytes = kMaxTextBytes;
    m_offsets.reserve(entries + 1);
    m_text.reserve(textBytes);
    // A list file of a million entries fills some 70 MB at once.
    constexpr std::size_t kLargeBuffer = std::size_t(4) << 20;
    if (textBytes >= kLargeBuffer)
        platform::preferLargePages(m_text.data(), m_text.capacity());
    if (entries * sizeof(std::uint64_t) >= kLargeBuffer)
        platform::preferLargePages(m_offsets.data(), m_offsets.capacity() * sizeof(std::uint64_t));
}

} // namespace velmora
