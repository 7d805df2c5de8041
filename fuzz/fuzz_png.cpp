#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graphics/Png.h"

// The PNG decoder behind icon entries (libpng over zlib); it reports failure, never throws.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)velmora::graphics::decodePngOnWhite(std::string_view(reinterpret_cast<const char*>(data), size), 512);
    return 0;
}
