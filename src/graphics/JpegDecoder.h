#pragma once

#include <string_view>

#include "graphics/Bitmap.h"

namespace velmora::graphics {

// Decodes a JPEG held in memory into an upright 24-bit bitmap (the Exif orientation applied)
// with the wallpaper conversion's settings for a display of `displayBitsPerPixel` (8 and fewer,
// and greyscale pictures, go through the 236-colour quantiser; CMYK pictures through the colour
// cube). Empty data give an empty bitmap without an error. Raises "JPEG error #%d" when the
// header cannot be read or no row can be decoded (as the wallpaper conversion does), "Picture is
// too large (W x H)" when the picture cannot be held. An error after rows were decoded is none
// here: the full size, with the rows decoded so far on white.
Bitmap decodeJpeg(std::string_view bytes, int displayBitsPerPixel);

} // namespace velmora::graphics
