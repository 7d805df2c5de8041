// Feeds arbitrary bytes to the list file reader: every input must end in entries or a
// velmora::Error, never in a crash, a hang or a list that breaks the reader's promises.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/Error.h"
#include "common/Numbers.h"
#include "picturelist/ListFile.h"

namespace {

// An independent reading of the count, used as the oracle for the number of entries.
std::optional<std::int32_t> declaredCount(std::string_view bytes, bool& numeric)
{
    numeric = true;
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) <= 32)
        ++i;
    if (i == bytes.size())
        return 0;
    std::size_t end = i;
    while (end < bytes.size() && end - i < 32 && static_cast<unsigned char>(bytes[end]) > 32)
        ++end;
    const auto value = velmora::parseInteger32(bytes.substr(i, end - i));
    numeric = value.has_value();
    return value;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    bool numeric = true;
    const auto count = declaredCount(bytes, numeric);
    // Huge counts only fill the list with empty entries; the unit tests cover them, and here
    // they would slow every run down to a crawl.
    if (count && *count > 65536)
        return 0;

    velmora::PictureList list;
    list.append("sentinel");
    try {
        velmora::parseListFile(bytes, list);
    } catch (const velmora::Error& e) {
        check(!numeric && std::string_view(e.what()) == "Invalid numeric input");
        check(list.size() == 1 && list.view(0) == "sentinel");
        return 0;
    }
    check(numeric);
    check(list.size() == (*count > 0 ? *count : 0));
    std::size_t text = 0;
    for (int i = 0; i < list.size(); ++i) {
        const auto entry = list.view(i);
        check(entry.find_first_of("\r\n\x1A") == std::string_view::npos);
        text += entry.size();
    }
    check(text <= size);

    // Read in small pieces, as a file arrives in chunks, the bytes must give the same list.
    velmora::PictureList pieces;
    velmora::parseListFile(bytes, pieces, 1 + size % 7);
    check(pieces.size() == list.size());
    for (int i = 0; i < list.size(); ++i)
        check(pieces.view(i) == list.view(i));
    return 0;
}
