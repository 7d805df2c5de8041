#pragma once

#include <functional>
#include <string_view>

#include "graphics/Bitmap.h"

namespace velmora::graphics {

// The size a picture of the given full (upright) size will be shown at, in device pixels; a
// picture held for showing needs no more than covers it.
using ShownSize = std::function<PictureSize(PictureSize full)>;

// A picture as held for showing: the pixels (24 bits, upright, perhaps fewer than the picture
// has) and the picture's own upright size.
struct ShownPicture {
    Bitmap bitmap;
    PictureSize size;
};

// Decodes a JPEG held in memory into an upright 24-bit bitmap (the Exif orientation applied)
// with the wallpaper conversion's settings for a display of `displayBitsPerPixel` (8 and fewer,
// and greyscale pictures, go through the 236-colour quantiser; CMYK pictures through the colour
// cube). Empty data give an empty bitmap without an error. Raises "JPEG error #%d" when the
// header cannot be read or no row can be decoded (as the wallpaper conversion does), "Picture is
// too large (W x H)" when the picture cannot be held. An error after rows were decoded is none
// here: the full size, with the rows decoded so far on white.
Bitmap decodeJpeg(std::string_view bytes, int displayBitsPerPixel);

// The same for showing at `shown` of the full size: decoded at the smallest of the library's
// scales (n/8) that still covers it, and averaged down by a whole factor where that still
// covers it, so that neither the work nor the memory follows the picture's full size. Without
// `shown`, or when the full size is needed, exactly decodeJpeg.
ShownPicture decodeJpegForShowing(std::string_view bytes, int displayBitsPerPixel, const ShownSize& shown);

namespace jpeg {
class ByteSource;
}
// The same from bytes read as the decoder needs them, so that a large file is never held whole
// (a file that ends early decodes as the same bytes in memory would).
ShownPicture decodeJpegForShowing(jpeg::ByteSource& bytes, int displayBitsPerPixel, const ShownSize& shown);

// A 24-bit bitmap averaged over `factor` x `factor` blocks (the last partial blocks dropped).
Bitmap shrinkBitmap(const Bitmap& bitmap, int factor);

} // namespace velmora::graphics
