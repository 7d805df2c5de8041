#include "wallpaper/Wallpaper.h"

#include "common/Error.h"
#include "picturefile/JpegToBmp.h"
#include "platform/platform.h"

namespace velmora {

namespace {

constexpr const char* kDesktopKey = "\\Control Panel\\Desktop";

// The desktop key as the registry wrapper holds it: closed whatever happens in between.
class DesktopKey {
public:
    DesktopKey()
    {
        if (platform::regOpenKey(kDesktopKey, platform::kKeyAllAccess, m_key) != platform::kErrorSuccess)
            m_key = nullptr;
    }
    ~DesktopKey() { platform::regCloseKey(m_key); }
    DesktopKey(const DesktopKey&) = delete;
    DesktopKey& operator=(const DesktopKey&) = delete;

    bool isOpen() const { return m_key != nullptr; }
    void write(const char* name, const std::string& value)
    {
        if (platform::regSetString(m_key, name, value) != platform::kErrorSuccess)
            throw Error(failedToSetData(name));
    }

private:
    platform::RegKey m_key = nullptr;
};

void handToDesktop(const std::string& bitmapPath, const std::string& wallpaperStyle, const std::string& tileWallpaper)
{
    {
        DesktopKey key;
        if (key.isOpen()) {
            key.write("Wallpaper", bitmapPath);
            key.write("WallpaperStyle", wallpaperStyle);
            key.write("TileWallpaper", tileWallpaper);
        }
    }
    if (platform::setDesktopWallpaper(bitmapPath))
        return;
    // A desktop that shows nothing must not pass for one that took the picture. A file that is
    // no bitmap stays silent, as the system call's own result is not looked at.
    switch (platform::lastDesktopWallpaperFailure()) {
    case platform::DesktopFailure::NoDesktop:
        throw Error(kNoDesktopFound);
    case platform::DesktopFailure::Unsupported:
        throw Error(kDesktopNotSupported);
    case platform::DesktopFailure::Refused:
        throw Error(kDesktopRefused);
    case platform::DesktopFailure::NoReason:
    case platform::DesktopFailure::NotABitmap:
        break;
    }
}

} // namespace

PictureClass classifyPicture(const std::string& path)
{
    // Three letters decide, as they do for Windows' own extensions ("a.jpgx" is a JPEG), and the
    // JPEG's other two names count whole: a camera's or an editor's "a.jpeg" or "A.JPE".
    const std::string extension = platform::extensionOf(path);
    const std::string firstThree = extension.substr(0, 3);
    if (equalsIgnoringCase(firstThree, "jpg") || equalsIgnoringCase(extension, "jpeg") ||
        equalsIgnoringCase(extension, "jpe"))
        return PictureClass::Jpeg;
    if (equalsIgnoringCase(firstThree, "bmp"))
        return PictureClass::Bitmap;
    return PictureClass::None;
}

std::optional<StylePair> stylePairFor(int displayStyle)
{
    switch (displayStyle) {
    case 0:
        return StylePair{"0", "0"};
    case 1:
        return StylePair{"0", "1"};
    case 2:
        return StylePair{"2", "0"};
    default:
        return std::nullopt;
    }
}

std::string convertedWallpaperPath()
{
    // The whole directory is used whatever its length; a fixed buffer would cut it short. A user
    // who may not write there gets the per-user copy the system would have redirected to.
    return platform::fileForWriting(platform::windowsDirectory() + platform::pathSeparator() +
                                    platform::kConvertedWallpaperName);
}

void convertJpegToBitmap(const std::string& jpegPath, const std::string& bitmapPath)
{
    graphics::convertJpegToBmpFile(jpegPath, bitmapPath, platform::screenBitsPerPixel());
}

void setWallpaper(const std::string& path, const std::string& wallpaperStyle, const std::string& tileWallpaper)
{
    switch (classifyPicture(path)) {
    case PictureClass::Jpeg: {
        const std::string target = convertedWallpaperPath();
        convertJpegToBitmap(path, target);
        handToDesktop(target, wallpaperStyle, tileWallpaper);
        break;
    }
    case PictureClass::Bitmap:
        handToDesktop(path, wallpaperStyle, tileWallpaper);
        break;
    case PictureClass::None:
        break;
    }
}

void RandomPicker::reseed()
{
    std::int64_t counter = 0;
    if (platform::queryPerformanceCounter(counter))
        m_state = static_cast<std::uint32_t>(counter);
    else
        m_state = platform::tickCount();
}

int RandomPicker::draw(int n)
{
    m_state = m_state * 134775813u + 1u;
    if (n <= 0)
        return 0;
    return static_cast<int>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) * m_state) >> 32);
}

} // namespace velmora
