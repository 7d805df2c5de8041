#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::graphics {

// Reads the rows of a BMP file on demand, so that a caller that needs only part of a large
// picture (the desktop shows a centred 1920 x 1080 window of a 6000 x 4000 file) reads only
// those rows. Accepts every BMP format the reader supports; compressed files are decoded
// whole on open.
class BmpRowSource {
public:
    // Raises Error: "Cannot open file "%s". %s" when the file cannot be opened, "Bitmap image is
    // not valid" when it is no supported bitmap.
    explicit BmpRowSource(const std::string& path);
    ~BmpRowSource();
    BmpRowSource(const BmpRowSource&) = delete;
    BmpRowSource& operator=(const BmpRowSource&) = delete;

    int width() const;
    int height() const;
    // Row y counted from the top, converted to 0x00RRGGBB pixels: `out` holds width() values.
    // Raises "Bitmap image is not valid" when the file is cut short there.
    void readRow(int y, std::uint32_t* out);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace velmora::graphics
