#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The ordered list of picture paths. Entries are byte strings in the system's ANSI code page,
// kept in insertion order, duplicates and empty entries allowed. The text of all entries lives
// in one buffer with an offset per entry, so a million paths cost little more than their bytes.
//
// The list box shows this store through a model; there is no second copy.
class PictureList {
public:
    // Beyond either bound adding raises "Unable to insert a line". They keep a list read from
    // a hostile file (a count of 2^31) within a few hundred MiB.
    static constexpr std::size_t kMaxEntries = 16'777'216;
    static constexpr std::size_t kMaxTextBytes = std::size_t(1) << 30;

    std::size_t count() const { return m_offsets.size() - 1; }
    int size() const { return static_cast<int>(count()); }

    // The entry at `index`; raises "List index out of bounds (%d)" outside 0..count-1.
    std::string at(int index) const;
    std::string_view view(int index) const; // same check, no copy

    // Appends one entry; raises "Unable to insert a line" when the list is full.
    void append(std::string_view entry);
    // Appends many entries at once; entries that fit are kept when the list fills up, then it
    // raises "Unable to insert a line".
    void appendAll(const std::vector<std::string>& entries);
    // Removes the entry at `index` (no-op outside the list).
    void removeAt(int index);
    void clear();
    void reserve(std::size_t entries, std::size_t textBytes);

private:
    std::string m_text;
    std::vector<std::uint64_t> m_offsets{0};
};

} // namespace velmora
