/*
 * Decodes arbitrary bytes as an icon; a velmora::Error is an accepted outcome, any other exception
 * reaches the fuzzer.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/Error.h"
#include "graphics/IconReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        (void)velmora::graphics::decodeIcon(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const velmora::Error&) {
    }
    return 0;
}
