#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// How a path is applied, decided by its extension alone: the text from the last "." (when no
// folder delimiter follows it), upper-cased, of which only the first four characters count,
// compared with ".JPG" and then ".BMP"; the whole extensions .JPEG and .JPE are JPEGs too. So
// .jpgold is a JPEG, .jpegold is not applied.
enum class PictureClass { Jpeg, Bitmap, None };
PictureClass classifyPicture(const std::string& path);

// The "WallpaperStyle" and "TileWallpaper" texts for a display style index (0 Center, 1 Tile,
// 2 Stretch); nullopt for any other index, which applies nothing.
struct StylePair {
    const char* wallpaperStyle;
    const char* tileWallpaper;
};
std::optional<StylePair> stylePairFor(int displayStyle);
inline constexpr StylePair kCenterPair{"0", "0"};

// Where a JPEG is converted to before the desktop gets it: the Windows directory + "MyWallpaper.bmp",
// or its per-user copy when the user may not write the Windows directory.
std::string convertedWallpaperPath();

// Converts a JPEG into a bitmap file at the screen's bits per pixel.
void convertJpegToBitmap(const std::string& jpegPath, const std::string& bitmapPath);

// Puts a picture on the desktop: a JPEG is converted first, then the three desktop values are
// written under the current user's "Control Panel\Desktop" key (opened, never created), then
// the desktop is told. Raises the conversion's errors and "Failed to set data for '%s'"; does
// nothing for a path that is neither class. The desktop's own answer is not examined.
void setWallpaper(const std::string& path, const std::string& wallpaperStyle, const std::string& tileWallpaper);

// The random choice of the auto change: one 32-bit state for the whole program.
class RandomPicker {
public:
    // The state becomes the low 32 bits of the high-resolution counter, or the tick count when
    // there is no such counter.
    void reseed();
    // state = state * 134775813 + 1 (mod 2^32); the result is floor(n * state / 2^32), 0 for n <= 0.
    int draw(int n);

    std::uint32_t state() const { return m_state; }
    void setState(std::uint32_t state) { m_state = state; }

private:
    std::uint32_t m_state = 0;
};

} // namespace velmora
