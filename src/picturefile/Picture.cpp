#include "picturefile/Picture.h"

#include <string_view>

#include "common/Error.h"
#include "platform/FileErrors.h"
#include "graphics/BmpReader.h"
#include "graphics/IconReader.h"
#include "graphics/JpegDecoder.h"
#include "graphics/Metafile.h"
#include "platform/platform.h"

namespace velmora::graphics {

namespace {

enum class Kind { Bitmap, Jpeg, Icon, Metafile };

// The text after the last "." of the name, or nothing when a folder delimiter follows it.
std::string extensionOf(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return {};
    for (std::size_t i = dot + 1; i < path.size(); ++i)
        if (platform::isPathDelimiter(path[i]))
            return {};
    return path.substr(dot + 1);
}

bool sameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

} // namespace

Bitmap loadPreviewBitmap(const std::string& path)
{
    const std::string extension = extensionOf(path);
    Kind kind;
    if (sameLetters(extension, "bmp"))
        kind = Kind::Bitmap;
    else if (sameLetters(extension, "jpg") || sameLetters(extension, "jpeg"))
        kind = Kind::Jpeg;
    else if (sameLetters(extension, "ico"))
        kind = Kind::Icon;
    else if (sameLetters(extension, "wmf") || sameLetters(extension, "emf"))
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
