#pragma once

#include <string>

namespace velmora::graphics {

// Decodes a JPEG at 1:1 and writes it upright (its Exif orientation applied) as a BMP file at
// `bitsPerPixel` (32, 24, 16 or 8, the display's depth; 8 and fewer use libjpeg's quantised
// palette of at most 236 colours, as do greyscale pictures, and the 216-colour cube for CMYK
// pictures). Rows are streamed into the file at their offsets, so the picture is never held
// whole. The target is replaced only once it is complete. Raises:
// "Cannot open file "%s". %s", "JPEG error #%d", "Cannot create file "%s". %s",
// "Stream write error".
void convertJpegToBmpFile(const std::string& jpegPath, const std::string& bmpPath, int bitsPerPixel);

} // namespace velmora::graphics
