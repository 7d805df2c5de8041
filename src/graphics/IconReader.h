#pragma once

#include <string_view>

#include "graphics/Bitmap.h"

namespace velmora::graphics {

// An icon file (.ico) drawn at its own size on a white 24-bit bitmap. Of several images the
// largest is taken, and of those the deepest. Pixels the mask leaves transparent show white;
// 32-bit images with an alpha channel are blended onto white, and so are images stored as PNG.
// An image that cannot be decoded gives way to the next best. Raises "Icon image is not valid"
// for anything malformed.
Bitmap decodeIcon(std::string_view bytes);

} // namespace velmora::graphics
