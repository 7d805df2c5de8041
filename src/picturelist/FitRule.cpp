#include "picturelist/FitRule.h"

#include <cmath>
#include <cstdint>

#include "common/Error.h"

namespace velmora {

namespace fitrule_detail {

namespace {

// The rule's numbers have to come out the same on every machine, and long double is 80-bit
// only with x87 compilers (MSVC makes it a double, AArch64 a 128-bit quad). So the extended
// steps are done here in integers: each exact quotient or product is rounded to a 64-bit
// significand with ties to even, which is what the x87 does at its default precision.
__extension__ typedef unsigned __int128 u128;

// sign * significand * 2^exponent, the significand normalised to its top bit (or 0).
struct Extended {
    bool negative = false;
    std::uint64_t significand = 0;
    int exponent = 0;
};

int bitLength(u128 v)
{
    int n = 0;
    while (v) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Rounds an exact non-negative integer to a 64-bit significand.
Extended roundInteger(u128 v)
{
    Extended x;
    const int bits = bitLength(v);
    if (bits == 0)
        return x;
    if (bits <= 64) {
        x.significand = std::uint64_t(v << (64 - bits));
        x.exponent = bits - 64;
        return x;
    }
    const int drop = bits - 64;
    const u128 low = v & ((u128(1) << drop) - 1);
    const u128 half = u128(1) << (drop - 1);
    std::uint64_t q = std::uint64_t(v >> drop);
    x.exponent = drop;
    if (low > half || (low == half && (q & 1))) {
        if (++q == 0) { // carried out of 64 bits
            q = std::uint64_t(1) << 63;
            ++x.exponent;
        }
    }
    x.significand = q;
    return x;
}

// Rounds n / d (both non-zero, each below 2^64) to a 64-bit significand.
Extended roundQuotient(std::uint64_t n, std::uint64_t d)
{
    // n << shift over d lies in [2^63, 2^65); one bit less when it reaches 2^64. The shifted
    // numerator has at most 64 + bitLength(d) <= 128 bits.
    int shift = 64 - (bitLength(n) - bitLength(d));
    u128 num = u128(n) << shift;
    u128 q = num / d;
    if (q >> 64) {
        --shift;
        num = u128(n) << shift;
        q = num / d;
    }
    const u128 r = num - q * d;
    std::uint64_t m = std::uint64_t(q);
    Extended x;
    x.exponent = -shift;
    const u128 rest = u128(d) - r;
    if (r > rest || (r == rest && (m & 1))) {
        if (++m == 0) {
            m = std::uint64_t(1) << 63;
            ++x.exponent;
        }
    }
    x.significand = m;
    return x;
}

// The x87's store of an extended value into a double: round the significand to 53 bits.
double toDouble(const Extended& x)
{
    if (x.significand == 0)
        return 0.0;
    std::uint64_t m = x.significand >> 11;
    const std::uint64_t low = x.significand & 0x7FF;
    int exponent = x.exponent + 11;
    if (low > 0x400 || (low == 0x400 && (m & 1))) {
        if (++m == (std::uint64_t(1) << 53)) {
            m >>= 1;
            ++exponent;
        }
    }
    const double magnitude = std::ldexp(double(m), exponent);
    return x.negative ? -magnitude : magnitude;
}

int truncate(const Extended& x)
{
    std::uint64_t magnitude;
    if (x.significand == 0 || x.exponent <= -64)
        magnitude = 0;
    else if (x.exponent < 0)
        magnitude = x.significand >> -x.exponent;
    else
        magnitude = x.significand << x.exponent; // not reached with the rule's operands
    const auto v = std::int64_t(magnitude);
    return int(x.negative ? -v : v);
}

std::uint64_t magnitudeOf(int v)
{
    return v < 0 ? std::uint64_t(-std::int64_t(v)) : std::uint64_t(v);
}

// A finite non-zero double as sign, 53-bit integer significand and power of two.
struct Split {
    bool negative;
    std::uint64_t significand;
    int exponent;
};

Split split(double d)
{
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(d), &exponent);
    return {d < 0, std::uint64_t(std::ldexp(fraction, 53)), exponent - 53};
}

} // namespace

double extendedRatio(int width, int height)
{
    if (width == 0)
        return 0.0;
    Extended q = roundQuotient(magnitudeOf(width), magnitudeOf(height));
    q.negative = (width < 0) != (height < 0);
    return toDouble(q);
}

int truncExtendedQuotient(int value, double ratio)
{
    if (value == 0)
        return 0;
    const Split r = split(ratio);
    Extended q = roundQuotient(magnitudeOf(value), r.significand);
    q.exponent -= r.exponent;
    q.negative = (value < 0) != r.negative;
    return truncate(q);
}

int truncExtendedProduct(int value, double ratio)
{
    if (value == 0 || ratio == 0.0)
        return 0;
    const Split r = split(ratio);
    Extended p = roundInteger(u128(magnitudeOf(value)) * r.significand);
    p.exponent += r.exponent;
    p.negative = (value < 0) != r.negative;
    return truncate(p);
}

} // namespace fitrule_detail

PreviewPlacement fitPreview(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight)
{
    // The division below would give a NaN (0 / 0) or an infinity; the user gets the error the
    // floating-point unit would have raised instead.
    if (pictureHeight == 0)
        throw Error(pictureWidth == 0 ? "Invalid floating point operation" : "Floating point division by zero");

    const double ratio = fitrule_detail::extendedRatio(pictureWidth, pictureHeight);
    PreviewPlacement p;
    if (ratio >= 1) {
        p.width = pictureWidth > clientWidth ? clientWidth : pictureWidth;
        p.height = fitrule_detail::truncExtendedQuotient(p.width, ratio);
    } else {
        p.height = pictureHeight > clientHeight ? clientHeight : pictureHeight;
        p.width = fitrule_detail::truncExtendedProduct(p.height, ratio);
    }
    p.left = clientWidth / 2 - p.width / 2;
    p.top = clientHeight / 2 - p.height / 2;
    return p;
}

} // namespace velmora
