#pragma once

#include <string>

#include "graphics/Bitmap.h"
#include "graphics/JpegDecoder.h"

namespace velmora::graphics {

// The preview's load: picks the picture kind from the extension ("bmp"; "jpg", "jpeg", "jpe";
// "ico"; "wmf", "emf"), loads the whole file, converts it directly (bitmap pixels; JPEG decoded
// at 1:1 and turned upright) or, when that raises, draws it at (0, 0) at its own size on a white
// 24-bit bitmap, and returns the result at 24 bits per pixel. Raises the preview's errors with
// their exact texts: "Unknown picture file extension (.%s)", "Cannot open file "%s". %s",
// "Bitmap image is not valid", "JPEG error #%d", "Icon image is not valid", "Metafile is not
// valid", and "Picture is too large (W x H)" when the picture cannot be held in memory.
Bitmap loadPreviewBitmap(const std::string& path);

// The same load for showing at `shown` of the picture's full size: a JPEG is decoded at the
// smallest scale that covers it, an uncompressed bitmap is sampled a row at a time from the file
// at that size, so neither is ever held whole; the other kinds, and every picture shown at its
// full size, load as loadPreviewBitmap does. The same errors.
ShownPicture loadPictureForShowing(const std::string& path, const ShownSize& shown);

} // namespace velmora::graphics
