#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/Error.h"
#include "graphics/BmpReader.h"

// Decodes the bytes as a whole BMP file, then row by row as the desktop's row source does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto format = velmora::graphics::parseBmpFormat(bytes.substr(0, velmora::graphics::kBmpHeadBytes), size);
        // Small compressed files may declare pictures up to the 1 GiB bound; filling those
        // takes long without finding anything new.
        if (std::uint64_t(format.width) * std::uint64_t(format.height) > (std::uint64_t(1) << 22))
            return 0;
        const velmora::graphics::Bitmap bitmap = velmora::graphics::decodeBmp(bytes);
        if (!format.compressed() && format.height > 0) {
            std::vector<std::uint32_t> row(std::size_t(format.width));
            velmora::graphics::convertBmpRow(format, data + format.rowOffset(format.height - 1), row.data());
        }
        (void)bitmap.toBitsPerPixel24();
    } catch (const velmora::Error&) {
    }
    return 0;
}
