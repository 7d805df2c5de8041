#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// Reads a 32-bit signed integer the way the settings file and the list file's count are read:
// leading blanks skipped, one optional sign, then decimal digits in the signed 32-bit range, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X" taken as a 32-bit pattern (so FFFFFFFF
// reads as -1) and negated by a "-". Nothing may follow. nullopt when the text is no number.
std::optional<std::int32_t> parseInteger32(std::string_view text);

} // namespace velmora
