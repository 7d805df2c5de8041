#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/Bitmap.h"

namespace velmora::graphics {

// A metafile drawn at its own size on a white 24-bit bitmap. Either kind is told from the data:
// an enhanced metafile (EMF: a header record of type 1 with " EMF" at offset 40) or a Windows
// metafile with the placeable header (key 0x9AC6CDD7).
//
// The size in pixels: for EMF, the picture frame (rclFrame, 0.01 mm) measured in the pixels of
// the device the file was recorded on (szlDevice over szlMillimeters), as the system's player
// sizes it; rclBounds when the device fields are unusable. For a placeable metafile, the
// bounding box in logical units over its units per inch, at 96 pixels per inch.
//
// The player draws the common records: lines, rectangles, ellipses, polygons and polylines with
// solid pens and solid or null brushes (alternate and winding fill), the window and viewport
// mapping, and device-independent bitmaps (StretchDIBits, BitBlt and their metafile forms).
// Text and everything else is skipped. Raises "Metafile is not valid" for anything malformed
// and "Picture is too large (W x H)" beyond `maxPixels` (64 megapixels unless a caller, such as
// a fuzzer, wants a smaller bound).
inline constexpr std::uint64_t kMetafileMaxPixels = std::uint64_t(64) << 20;
Bitmap decodeMetafile(std::string_view bytes, std::uint64_t maxPixels = kMetafileMaxPixels);

} // namespace velmora::graphics
