#include "picturefile/Picture.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "common/Error.h"
#include "common/Text.h"
#include "platform/FileErrors.h"
#include "graphics/BmpReader.h"
#include "graphics/IconReader.h"
#include "graphics/Metafile.h"
#include "picturefile/JpegFile.h"
#include "platform/platform.h"

namespace velmora::graphics {

namespace {

enum class Kind { Bitmap, Jpeg, Icon, Metafile };

Kind kindOf(const std::string& path)
{
    const std::string extension = platform::extensionOf(path);
    if (equalsIgnoringCase(extension, "bmp"))
        return Kind::Bitmap;
    if (equalsIgnoringCase(extension, "jpg") || equalsIgnoringCase(extension, "jpeg") ||
        equalsIgnoringCase(extension, "jpe"))
        return Kind::Jpeg;
    if (equalsIgnoringCase(extension, "ico"))
        return Kind::Icon;
    if (equalsIgnoringCase(extension, "wmf") || equalsIgnoringCase(extension, "emf"))
        return Kind::Metafile;
    throw Error("Unknown picture file extension (." + extension + ")");
}

ShownPicture wholePicture(Bitmap bitmap)
{
    ShownPicture picture;
    picture.size = {bitmap.width(), bitmap.height()};
    picture.bitmap = std::move(bitmap);
    return picture;
}

// An uncompressed bitmap shown smaller than it is: the shown size's rows are read where they lie
// in the file and their pixels picked at the shown size's columns (the nearest to each shown
// pixel's centre, as the preview's own scaling picks them), so a 1.2 GB picture costs a few
// hundred rows. Empty when the bitmap is to be loaded whole after all.
std::optional<ShownPicture> sampledBitmap(const std::string& path, const ShownSize& shown)
{
    platform::InputFile file;
    if (const std::uint32_t code = file.open(path))
        throw Error(cannotOpenFile(path, code));
    const std::int64_t size = file.size();
    if (size <= 0)
        return std::nullopt;
    std::string head(std::size_t(std::min<std::int64_t>(size, std::int64_t(kBmpHeadBytes))), '\0');
    std::size_t got = 0;
    if (const std::uint32_t code = file.readAt(0, head.data(), head.size(), got))
        throw Error(cannotOpenFile(path, code));
    head.resize(got);
    const BmpFormat format = parseBmpFormat(head, std::uint64_t(size));
    if (format.compressed() || format.width == 0 || format.height == 0)
        return std::nullopt;
    const PictureSize target = shown({format.width, format.height});
    const int width = std::clamp(target.width, 1, format.width);
    const int height = std::clamp(target.height, 1, format.height);
    if (width == format.width && height == format.height)
        return std::nullopt;

    ShownPicture picture;
    picture.size = {format.width, format.height};
    picture.bitmap = Bitmap(width, height, 24);
    std::vector<std::uint8_t> stored(format.stride);
    std::vector<std::uint32_t> line(static_cast<std::size_t>(format.width));
    std::vector<int> pickedColumns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        pickedColumns[std::size_t(x)] = int((2 * std::int64_t(x) + 1) * format.width / (2 * std::int64_t(width)));
    for (int y = 0; y < height; ++y) {
        const int source = int((2 * std::int64_t(y) + 1) * format.height / (2 * std::int64_t(height)));
        if (file.readAt(format.rowOffset(source), stored.data(), stored.size(), got) != platform::kErrorSuccess ||
            got != stored.size())
            throw Error("Bitmap image is not valid"); // cut short since its size was read
        convertBmpRow(format, stored.data(), line.data());
        std::uint8_t* out = picture.bitmap.scanLine(y);
        for (int x = 0; x < width; ++x, out += 3) {
            const std::uint32_t c = line[std::size_t(pickedColumns[std::size_t(x)])];
            out[0] = std::uint8_t(c);
            out[1] = std::uint8_t(c >> 8);
            out[2] = std::uint8_t(c >> 16);
        }
    }
    return picture;
}

ShownPicture streamedJpeg(const std::string& path, const ShownSize& shown)
{
    JpegFile bytes(path);
    // Nothing to decode in an empty file: it gives an empty picture, as the fallback would.
    if (bytes.empty())
        return {};
    ShownPicture picture = decodeJpegForShowing(bytes, platform::screenBitsPerPixel(), shown);
    bytes.raiseReadError();
    return picture;
}

} // namespace

ShownPicture loadPictureForShowing(const std::string& path, const ShownSize& shown)
{
    const Kind kind = kindOf(path);
    if (kind == Kind::Bitmap)
        if (std::optional<ShownPicture> sampled = sampledBitmap(path, shown))
            return std::move(*sampled);
    if (kind == Kind::Jpeg)
        return streamedJpeg(path, shown);

    std::string bytes;
    if (const std::uint32_t code = platform::readWholeFile(path, bytes))
        throw Error(cannotOpenFile(path, code));
    if (kind == Kind::Icon)
        return wholePicture(decodeIcon(bytes));
    if (kind == Kind::Metafile)
        return wholePicture(decodeMetafile(bytes));
    return wholePicture(decodeBmp(bytes));
}

} // namespace velmora::graphics
