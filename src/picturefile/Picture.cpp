#include "picturefile/Picture.h"

#include <string_view>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/FileErrors.h"
#include "graphics/BmpReader.h"
#include "graphics/IconReader.h"
#include "graphics/JpegDecoder.h"
#include "graphics/Metafile.h"
#include "platform/platform.h"

namespace velmora::graphics {

namespace {

enum class Kind { Bitmap, Jpeg, Icon, Metafile };

} // namespace

Bitmap loadPreviewBitmap(const std::string& path)
{
    const std::string extension = platform::extensionOf(path);
    Kind kind;
    if (equalsIgnoringCase(extension, "bmp"))
        kind = Kind::Bitmap;
    else if (equalsIgnoringCase(extension, "jpg") || equalsIgnoringCase(extension, "jpeg") ||
             equalsIgnoringCase(extension, "jpe"))
        kind = Kind::Jpeg;
    else if (equalsIgnoringCase(extension, "ico"))
        kind = Kind::Icon;
    else if (equalsIgnoringCase(extension, "wmf") || equalsIgnoringCase(extension, "emf"))
        kind = Kind::Metafile;
    else
        throw Error("Unknown picture file extension (." + extension + ")");

    std::string bytes;
    if (const std::uint32_t code = platform::readWholeFile(path, bytes))
        throw Error(cannotOpenFile(path, code));

    switch (kind) {
    case Kind::Bitmap:
        return decodeBmp(bytes);
    case Kind::Jpeg:
        // Nothing to decode in an empty file: it gives an empty picture, as the fallback would.
        return bytes.empty() ? Bitmap() : decodeJpeg(bytes, platform::screenBitsPerPixel());
    case Kind::Icon:
        return decodeIcon(bytes);
    case Kind::Metafile:
        return decodeMetafile(bytes);
    }
    return Bitmap();
}

} // namespace velmora::graphics
