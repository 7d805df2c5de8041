#pragma once

#include <string_view>

#include "graphics/Bitmap.h"

namespace velmora::graphics {

// How a stored picture is turned and mirrored to stand upright: the eight values a camera
// writes into its Exif block (1 upright, 2 mirrored left to right, 3 turned half round, 4
// mirrored top to bottom, 5 mirrored over the main diagonal, 6 turned a quarter clockwise when
// shown, 7 mirrored over the other diagonal, 8 turned a quarter anticlockwise when shown).
//
// The upright pixel (u, v) of a stored W x H picture is the stored pixel (x, y) with
//   x = (swapsSides ? v : u), mirrored to W - 1 - x when mirrorsX,
//   y = (swapsSides ? u : v), mirrored to H - 1 - y when mirrorsY.
class Orientation {
public:
    constexpr Orientation() = default;
    // Anything but 1 to 8 is upright.
    constexpr explicit Orientation(int value) : m_value(value >= 1 && value <= 8 ? value : 1) {}

    constexpr int value() const { return m_value; }
    constexpr bool isUpright() const { return m_value == 1; }
    constexpr bool swapsSides() const { return m_value >= 5; }
    constexpr bool mirrorsX() const { return m_value == 2 || m_value == 3 || m_value == 7 || m_value == 8; }
    constexpr bool mirrorsY() const { return m_value == 3 || m_value == 4 || m_value == 6 || m_value == 7; }

private:
    int m_value = 1;
};

// The orientation an Exif block names: `app1` is an APP1 segment's data after its length field,
// beginning with "Exif\0\0" and a TIFF header of either byte order; the value is IFD0's tag
// 0x0112. Untrusted bytes: anything missing, cut short or out of range gives upright.
Orientation exifOrientation(std::string_view app1);

// A 24-bit bitmap turned upright (the same bitmap when it already is).
Bitmap orientBitmap(Bitmap stored, Orientation orientation);

} // namespace velmora::graphics
