// Writes a photo-like JPEG of any size a row at a time, for the benchmarks that need pictures
// larger than an image editor makes in reasonable memory:
//   make_photo WIDTH HEIGHT OUT.jpg
// Smooth shapes with a fine grain give about the bytes per pixel of a camera picture at
// quality 90.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

std::uint32_t hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    x ^= x >> 16;
    return x;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_photo WIDTH HEIGHT OUT.jpg\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    std::FILE* out = std::fopen(argv[3], "wb");
    if (width <= 0 || height <= 0 || !out) {
        std::fprintf(stderr, "make_photo: bad size or cannot write %s\n", argv[3]);
        return 1;
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(3 * std::size_t(width));
    const double sx = 6.0 / width, sy = 4.0 / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = x * sx, v = y * sy;
            const double shape[3] = {std::sin(u * 2.1 + std::cos(v * 1.3)), std::sin(v * 2.7 + u * 0.7),
                                     std::cos(u * 1.1 - v * 1.9)};
            const std::uint32_t grain = hash(std::uint32_t(y) * 40503u + std::uint32_t(x));
            for (int c = 0; c < 3; ++c) {
                const int noise = int(grain >> (8 * c) & 0xFF) / 6 - 21;
                const int value = int(128 + 100 * shape[c]) + noise;
                row[3 * std::size_t(x) + std::size_t(c)] = JSAMPLE(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0 ? 0 : 1;
}
