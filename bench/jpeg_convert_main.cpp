// Converts one JPEG to a BMP file the way the wallpaper is written, for jpeg_bench.sh:
//   jpeg_convert PICTURE.jpg OUT.bmp [BITS_PER_PIXEL]   (default 32)
#include <cstdlib>
#include <iostream>

#include "common/Error.h"
#include "picturefile/JpegToBmp.h"

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: jpeg_convert PICTURE.jpg OUT.bmp [BITS_PER_PIXEL]\n";
        return 2;
    }
    try {
        velmora::graphics::convertJpegToBmpFile(argv[1], argv[2], argc == 4 ? std::atoi(argv[3]) : 32);
    } catch (const velmora::Error& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
