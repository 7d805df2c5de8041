/*
 * Hands out a BMP picture row by row as 32-bit pixels, without holding an uncompressed file in
 * memory. The constructor parses the head of the file and picks one of two paths: a compressed
 * file is decoded in full at once, any other stays open and has each row read when asked for.
 * readRow follows the same choice, so rows may be requested in any order. Uncompressed rows pass
 * through one shared buffer, which the next call overwrites.
 */
#include "platform/BmpRowSource.h"

#include <vector>

#include "common/Error.h"
#include "platform/FileErrors.h"
#include "graphics/BmpReader.h"
#include "platform/platform.h"

namespace velmora::graphics {

struct BmpRowSource::Impl {
    BmpFormat format;
    platform::InputFile file;      // uncompressed files: rows are read where they lie
    Bitmap expanded;               // compressed files: decoded whole on open
    std::vector<std::uint8_t> raw; // one stored row
};

namespace {

[[noreturn]] void invalid()
{
    throw Error("Bitmap image is not valid");
}

} // namespace

BmpRowSource::BmpRowSource(const std::string& path) : m_impl(std::make_unique<Impl>())
{
    platform::InputFile& input = m_impl->file;
    if (const std::uint32_t code = input.open(path))
        throw Error(cannotOpenFile(path, code));
    const std::int64_t size = input.size();
    if (size <= 0)
        invalid();

    std::string head(std::min<std::uint64_t>(std::uint64_t(size), kBmpHeadBytes), '\0');
    std::size_t got = 0;
    // A read may deliver fewer bytes than asked for, so it repeats until the head is full or a
    // read returns nothing.
    while (got < head.size()) {
        std::size_t n = 0;
        if (const std::uint32_t code = input.read(head.data() + got, head.size() - got, n))
            throw Error(cannotOpenFile(path, code));
        if (n == 0)
            break;
        got += n;
    }
    // Cuts off the unfilled zero bytes, so the parser sees just what was read.
    head.resize(got);
    m_impl->format = parseBmpFormat(head, std::uint64_t(size));

    const BmpFormat& f = m_impl->format;
    if (f.compressed()) {
        input.close();
        std::string contents;
        if (const std::uint32_t code = platform::readWholeFile(path, contents))
            throw Error(cannotOpenFile(path, code));
        // The file was read afresh by path and may now be shorter than its header promised; substr
        // would throw std::out_of_range for an offset past the end.
        if (contents.size() < f.dataOffset)
            invalid();
        m_impl->expanded = decodeBmpRle(f, std::string_view(contents).substr(std::size_t(f.dataOffset)));
        return;
    }
    // The opening that read the header serves the rows too.
    m_impl->raw.resize(f.stride);
}

BmpRowSource::~BmpRowSource() = default;

int BmpRowSource::width() const
{
    return m_impl->format.width;
}

int BmpRowSource::height() const
{
    return m_impl->format.height;
}

void BmpRowSource::readRow(int y, std::uint32_t* out)
{
    const BmpFormat& f = m_impl->format;
    if (y < 0 || y >= f.height)
        invalid();
    // The caller's buffer must have room for width() values.
    if (f.compressed()) {
        for (int x = 0; x < f.width; ++x)
            out[x] = m_impl->expanded.pixel(x, y);
        return;
    }
    std::size_t got = 0;
    if (m_impl->file.readAt(f.rowOffset(y), m_impl->raw.data(), f.stride, got) != platform::kErrorSuccess ||
        got != f.stride)
        invalid(); // the file was cut short after it was opened
    convertBmpRow(f, m_impl->raw.data(), out);
}

} // namespace velmora::graphics
