#include "graphics/Png.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace velmora::graphics {

namespace {

// Any failure inside the decoder; turned into nullopt at the edge.
struct Malformed {};

std::uint32_t be32(std::string_view s, std::size_t at)
{
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

// ---- inflate (RFC 1951), bounded by the size the image needs ----------------------------------

class Inflater {
public:
    Inflater(std::string_view in, std::size_t expected) : m_in(in), m_limit(expected) { m_out.reserve(expected); }

    std::vector<std::uint8_t> run()
    {
        bool last;
        do {
            last = bits(1) != 0;
            const int type = int(bits(2));
            if (type == 0)
                stored();
            else if (type == 1)
                fixed();
            else if (type == 2)
                dynamic();
            else
                throw Malformed{};
        } while (!last && m_out.size() < m_limit);
        return std::move(m_out);
    }

private:
    struct Huffman {
        std::array<std::uint16_t, 16> count{};
        std::array<std::uint16_t, 320> symbol{};
    };

    std::uint32_t bits(int n)
    {
        std::uint32_t value = m_bitBuffer;
        while (m_bitCount < n) {
            if (m_pos >= m_in.size())
                throw Malformed{};
            value |= std::uint32_t(std::uint8_t(m_in[m_pos++])) << m_bitCount;
            m_bitCount += 8;
        }
        m_bitBuffer = value >> n;
        m_bitCount -= n;
        return value & ((1u << n) - 1);
    }

    void put(std::uint8_t b)
    {
        if (m_out.size() < m_limit) // data beyond what the image holds are dropped
            m_out.push_back(b);
    }

    void stored()
    {
        m_bitBuffer = 0;
        m_bitCount = 0;
        if (m_pos + 4 > m_in.size())
            throw Malformed{};
        const unsigned length = unsigned(std::uint8_t(m_in[m_pos])) | unsigned(std::uint8_t(m_in[m_pos + 1])) << 8;
        const unsigned check = unsigned(std::uint8_t(m_in[m_pos + 2])) | unsigned(std::uint8_t(m_in[m_pos + 3])) << 8;
        m_pos += 4;
        if (length != (~check & 0xFFFF) || m_pos + length > m_in.size())
            throw Malformed{};
        for (unsigned i = 0; i < length; ++i)
            put(std::uint8_t(m_in[m_pos++]));
    }

    // Canonical code from code lengths; over-subscribed sets are refused.
    static void build(Huffman& h, const std::uint16_t* lengths, int n)
    {
        h.count.fill(0);
        for (int i = 0; i < n; ++i)
            ++h.count[lengths[i]];
        if (h.count[0] == n)
            return; // no codes: only an error if one is used
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left <<= 1;
            left -= h.count[std::size_t(len)];
            if (left < 0)
                throw Malformed{};
        }
        std::array<std::uint16_t, 16> offsets{};
        for (int len = 1; len < 15; ++len)
            offsets[std::size_t(len + 1)] = std::uint16_t(offsets[std::size_t(len)] + h.count[std::size_t(len)]);
        for (int i = 0; i < n; ++i)
            if (lengths[i] != 0)
                h.symbol[offsets[lengths[i]]++] = std::uint16_t(i);
    }

    int decode(const Huffman& h)
    {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= int(bits(1));
            const int count = h.count[std::size_t(len)];
            if (code - count < first)
                return h.symbol[std::size_t(index + (code - first))];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        throw Malformed{};
    }

    void codes(const Huffman& lengthCodes, const Huffman& distanceCodes)
    {
        static constexpr std::uint16_t base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr std::uint8_t extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static constexpr std::uint16_t distBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static constexpr std::uint8_t distExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int symbol = decode(lengthCodes);
            if (symbol < 256) {
                put(std::uint8_t(symbol));
                continue;
            }
            if (symbol == 256)
                return;
            symbol -= 257;
            if (symbol >= 29)
                throw Malformed{};
            const std::size_t length = base[symbol] + bits(extra[symbol]);
            const int d = decode(distanceCodes);
            if (d >= 30)
                throw Malformed{};
            const std::size_t distance = distBase[d] + bits(distExtra[d]);
            if (distance > m_out.size())
                throw Malformed{};
            for (std::size_t i = 0; i < length && m_out.size() < m_limit; ++i)
                put(m_out[m_out.size() - distance]);
        }
    }

    void fixed()
    {
        std::uint16_t lengths[288 + 30];
        int i = 0;
        for (; i < 144; ++i)
            lengths[i] = 8;
        for (; i < 256; ++i)
            lengths[i] = 9;
        for (; i < 280; ++i)
            lengths[i] = 7;
        for (; i < 288; ++i)
            lengths[i] = 8;
        for (; i < 288 + 30; ++i)
            lengths[i] = 5;
        Huffman lengthCodes, distanceCodes;
        build(lengthCodes, lengths, 288);
        build(distanceCodes, lengths + 288, 30);
        codes(lengthCodes, distanceCodes);
    }

    void dynamic()
    {
        static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        const int nlen = int(bits(5)) + 257, ndist = int(bits(5)) + 1, ncode = int(bits(4)) + 4;
        if (nlen > 286 || ndist > 30)
            throw Malformed{};
        std::uint16_t lengths[320] = {};
        for (int i = 0; i < ncode; ++i)
            lengths[order[i]] = std::uint16_t(bits(3));
        Huffman lencode, lengthCodes, distanceCodes;
        build(lencode, lengths, 19);
        int index = 0;
        while (index < nlen + ndist) {
            int symbol = decode(lencode);
            if (symbol < 16) {
                lengths[index++] = std::uint16_t(symbol);
                continue;
            }
            std::uint16_t value = 0;
            int repeat;
            if (symbol == 16) {
                if (index == 0)
                    throw Malformed{};
                value = lengths[index - 1];
                repeat = 3 + int(bits(2));
            } else if (symbol == 17) {
                repeat = 3 + int(bits(3));
            } else {
                repeat = 11 + int(bits(7));
            }
            if (index + repeat > nlen + ndist)
                throw Malformed{};
            while (repeat--)
                lengths[index++] = value;
        }
        if (lengths[256] == 0)
            throw Malformed{}; // no end-of-block code
        build(lengthCodes, lengths, nlen);
        build(distanceCodes, lengths + nlen, ndist);
        codes(lengthCodes, distanceCodes);
    }

    std::string_view m_in;
    std::size_t m_pos = 0;
    std::uint32_t m_bitBuffer = 0;
    int m_bitCount = 0;
    std::size_t m_limit;
    std::vector<std::uint8_t> m_out;
};

// ---- PNG --------------------------------------------------------------------------------------

struct Header {
    int width = 0, height = 0, depth = 0, colourType = 0;
    bool interlaced = false;
    int channels() const
    {
        switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
        }
    }
    std::size_t rowBytes(int w) const { return (std::size_t(w) * std::size_t(channels() * depth) + 7) / 8; }
};

std::uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Reverses the row filters of one pass in place; returns the rows without their filter bytes.
void unfilter(std::uint8_t* data, int rows, std::size_t rowBytes, std::size_t pixelBytes)
{
    std::uint8_t* previous = nullptr;
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* row = data + std::size_t(y) * (rowBytes + 1);
        const int filter = row[0];
        std::uint8_t* p = row + 1;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= pixelBytes ? p[i - pixelBytes] : 0;
            const int b = previous ? previous[i] : 0;
            const int c = previous && i >= pixelBytes ? previous[i - pixelBytes] : 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                p[i] = std::uint8_t(p[i] + a);
                break;
            case 2:
                p[i] = std::uint8_t(p[i] + b);
                break;
            case 3:
                p[i] = std::uint8_t(p[i] + ((a + b) >> 1));
                break;
            case 4:
                p[i] = std::uint8_t(p[i] + paeth(a, b, c));
                break;
            default:
                throw Malformed{};
            }
        }
        previous = p;
    }
}

} // namespace

std::optional<PngSize> readPngSize(std::string_view bytes)
{
    if (bytes.size() < 8 + 8 + 13 || bytes.substr(0, 8) != std::string_view(kSignature, 8) ||
        bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    const std::uint32_t w = be32(bytes, 16), h = be32(bytes, 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return std::nullopt;
    return PngSize{int(w), int(h)};
}

std::optional<Bitmap> decodePngOnWhite(std::string_view bytes, int maxSide)
{
    const auto size = readPngSize(bytes);
    if (!size || size->width > maxSide || size->height > maxSide || be32(bytes, 8) != 13)
        return std::nullopt;
    try {
        Header h;
        h.width = size->width;
        h.height = size->height;
        h.depth = std::uint8_t(bytes[24]);
        h.colourType = std::uint8_t(bytes[25]);
        if (bytes[26] != 0 || bytes[27] != 0 || std::uint8_t(bytes[28]) > 1)
            return std::nullopt;
        h.interlaced = bytes[28] == 1;
        const int d = h.depth;
        const bool depthOk = (h.colourType == 0 && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16)) ||
                             (h.colourType == 3 && (d == 1 || d == 2 || d == 4 || d == 8)) ||
                             ((h.colourType == 2 || h.colourType == 4 || h.colourType == 6) && (d == 8 || d == 16));
        if (!depthOk)
            return std::nullopt;

        std::vector<std::uint32_t> palette; // 0xAARRGGBB
        int keyGrey = -1, keyR = -1, keyG = -1, keyB = -1;
        std::string compressed;
        std::size_t at = 8;
        bool ended = false;
        while (at + 12 <= bytes.size()) {
            const std::uint32_t length = be32(bytes, at);
            if (length > bytes.size() - at - 12)
                return std::nullopt;
            const std::string_view type = bytes.substr(at + 4, 4);
            const std::string_view data = bytes.substr(at + 8, length);
            at += 12 + std::size_t(length);
            if (type == "IDAT") {
                compressed.append(data);
            } else if (type == "PLTE") {
                if (length % 3 != 0 || length / 3 > 256)
                    return std::nullopt;
                palette.clear();
                for (std::size_t i = 0; i < length; i += 3)
                    palette.push_back(0xFF000000u | std::uint32_t(std::uint8_t(data[i])) << 16 |
                                      std::uint32_t(std::uint8_t(data[i + 1])) << 8 | std::uint8_t(data[i + 2]));
            } else if (type == "tRNS") {
                if (h.colourType == 3) {
                    for (std::size_t i = 0; i < length && i < palette.size(); ++i)
                        palette[i] = (palette[i] & 0x00FFFFFFu) | std::uint32_t(std::uint8_t(data[i])) << 24;
                } else if (h.colourType == 0 && length >= 2) {
                    keyGrey = int(std::uint8_t(data[0])) << 8 | std::uint8_t(data[1]);
                } else if (h.colourType == 2 && length >= 6) {
                    keyR = int(std::uint8_t(data[0])) << 8 | std::uint8_t(data[1]);
                    keyG = int(std::uint8_t(data[2])) << 8 | std::uint8_t(data[3]);
                    keyB = int(std::uint8_t(data[4])) << 8 | std::uint8_t(data[5]);
                }
            } else if (type == "IEND") {
                ended = true;
                break;
            }
        }
        (void)ended; // a missing end chunk loses nothing once the data are complete
        if (h.colourType == 3 && palette.empty())
            return std::nullopt;

        // The passes of the image: one, or the seven of the interlaced layout.
        struct Pass {
            int x0, y0, dx, dy, width, height;
        };
        std::vector<Pass> passes;
        if (h.interlaced) {
            static constexpr int sx[] = {0, 4, 0, 2, 0, 1, 0}, sy[] = {0, 0, 4, 0, 2, 0, 1};
            static constexpr int dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
            for (int i = 0; i < 7; ++i) {
                const int w = h.width > sx[i] ? (h.width - sx[i] + dx[i] - 1) / dx[i] : 0;
                const int ht = h.height > sy[i] ? (h.height - sy[i] + dy[i] - 1) / dy[i] : 0;
                passes.push_back({sx[i], sy[i], dx[i], dy[i], w, ht});
            }
        } else {
            passes.push_back({0, 0, 1, 1, h.width, h.height});
        }
        std::size_t expected = 0;
        for (const Pass& p : passes)
            if (p.width > 0 && p.height > 0)
                expected += std::size_t(p.height) * (h.rowBytes(p.width) + 1);

        if (compressed.size() < 2)
            return std::nullopt;
        const unsigned cmf = std::uint8_t(compressed[0]), flg = std::uint8_t(compressed[1]);
        if ((cmf & 15) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20))
            return std::nullopt;
        std::vector<std::uint8_t> raw = Inflater(std::string_view(compressed).substr(2), expected).run();
        if (raw.size() < expected)
            return std::nullopt;

        Bitmap bitmap(h.width, h.height, 24);
        const std::size_t pixelBytes = std::max<std::size_t>(1, std::size_t(h.channels() * h.depth) / 8);
        std::size_t offset = 0;
        const int maxValue = (1 << h.depth) - 1;
        for (const Pass& pass : passes) {
            if (pass.width == 0 || pass.height == 0)
                continue;
            const std::size_t rowBytes = h.rowBytes(pass.width);
            std::uint8_t* data = raw.data() + offset;
            unfilter(data, pass.height, rowBytes, pixelBytes);
            offset += std::size_t(pass.height) * (rowBytes + 1);
            for (int py = 0; py < pass.height; ++py) {
                const std::uint8_t* row = data + std::size_t(py) * (rowBytes + 1) + 1;
                // Sample n of the row (channels interleaved), at the image's bit depth.
                auto sample = [&](std::size_t n) -> int {
                    if (h.depth == 16)
                        return row[2 * n] << 8 | row[2 * n + 1];
                    if (h.depth == 8)
                        return row[n];
                    const std::size_t bit = n * std::size_t(h.depth);
                    return (row[bit / 8] >> (8 - h.depth - int(bit % 8))) & maxValue;
                };
                auto to8 = [&](int v) { return h.depth == 16 ? v >> 8 : v * 255 / maxValue; };
                const int y = pass.y0 + py * pass.dy;
                std::uint8_t* out = bitmap.scanLine(y);
                for (int px = 0; px < pass.width; ++px) {
                    const std::size_t n = std::size_t(px) * std::size_t(h.channels());
                    int r, g, b, a = 255;
                    switch (h.colourType) {
                    case 0: {
                        const int v = sample(n);
                        r = g = b = to8(v);
                        if (v == keyGrey)
                            a = 0;
                        break;
                    }
                    case 2: {
                        const int vr = sample(n), vg = sample(n + 1), vb = sample(n + 2);
                        r = to8(vr);
                        g = to8(vg);
                        b = to8(vb);
                        if (vr == keyR && vg == keyG && vb == keyB)
                            a = 0;
                        break;
                    }
                    case 3: {
                        const std::size_t index = std::size_t(sample(n));
                        const std::uint32_t c = index < palette.size() ? palette[index] : 0xFF000000u;
                        r = int(c >> 16 & 0xFF);
                        g = int(c >> 8 & 0xFF);
                        b = int(c & 0xFF);
                        a = int(c >> 24);
                        break;
                    }
                    case 4:
                        r = g = b = to8(sample(n));
                        a = to8(sample(n + 1));
                        break;
                    default:
                        r = to8(sample(n));
                        g = to8(sample(n + 1));
                        b = to8(sample(n + 2));
                        a = to8(sample(n + 3));
                        break;
                    }
                    auto blend = [a](int v) { return std::uint8_t((v * a + 255 * (255 - a) + 127) / 255); };
                    std::uint8_t* p = out + 3 * std::size_t(pass.x0 + px * pass.dx);
                    p[0] = blend(b);
                    p[1] = blend(g);
                    p[2] = blend(r);
                }
            }
        }
        return bitmap;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

} // namespace velmora::graphics
