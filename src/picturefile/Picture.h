#pragma once

#include <string>

#include "graphics/Bitmap.h"
#include "graphics/JpegDecoder.h"

namespace velmora::graphics {

// The preview's load, for showing at `shown` of the picture's full size: picks the picture kind
// from the extension ("bmp"; "jpg", "jpeg", "jpe"; "ico"; "wmf", "emf") and returns it at 24 bits
// per pixel with its own (upright) size. A JPEG is read from the file as it is decoded, at the
// smallest scale that covers the shown size and turned upright; an uncompressed bitmap shown
// smaller than it is is sampled a row at a time from the file at that size, so neither is ever
// held whole. Other bitmaps, icons and metafiles load from the whole file (an icon or a metafile
// drawn at (0, 0) at its own size on a white bitmap). An empty bitmap or JPEG file gives an empty
// picture. Raises the preview's errors with their exact texts: "Unknown picture file extension
// (.%s)", "Cannot open file "%s". %s", "Bitmap image is not valid", "JPEG error #%d", "Icon image
// is not valid", "Metafile is not valid", and "Picture is too large (W x H)" when the picture
// cannot be held in memory.
ShownPicture loadPictureForShowing(const std::string& path, const ShownSize& shown);

} // namespace velmora::graphics
