#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::graphics {

// Little-endian fields of the Windows picture formats. Callers check the bounds first.
inline std::uint32_t u16(std::string_view s, std::size_t at)
{
    return std::uint32_t(std::uint8_t(s[at])) | std::uint32_t(std::uint8_t(s[at + 1])) << 8;
}

inline std::uint32_t u32(std::string_view s, std::size_t at)
{
    return u16(s, at) | u16(s, at + 2) << 16;
}

} // namespace velmora::graphics
