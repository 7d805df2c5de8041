#pragma once

#include <optional>
#include <string_view>

#include "graphics/Bitmap.h"

namespace velmora::graphics {

// The width and height of a PNG from its header, or nullopt when it is no PNG.
std::optional<PictureSize> readPngSize(std::string_view bytes);

// A PNG image (as icons store their large images), decoded by libpng and blended onto white at
// 24 bits: every standard colour type and bit depth, the transparency chunk and interlacing.
// Sides above `maxSide` are refused before anything is allocated. nullopt for anything
// malformed or unsupported; never throws.
std::optional<Bitmap> decodePngOnWhite(std::string_view bytes, int maxSide);

} // namespace velmora::graphics
