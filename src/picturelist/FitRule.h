#pragma once

namespace velmora {

// Where the preview shows a picture: its displayed size and its top-left corner, relative to
// the bounding client area (which the preview's image box uses as its own coordinates).
struct PreviewPlacement {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;

    friend bool operator==(const PreviewPlacement&, const PreviewPlacement&) = default;
};

// Fits a pictureWidth x pictureHeight picture into a clientWidth x clientHeight area and centres
// it there. Only the larger side is bounded and nothing is enlarged; the other side follows
// from the aspect ratio, which is formed at x87 extended precision and kept as a double, so
// that the results match pixel for pixel on every machine (a small picture's derived side may
// come out one pixel short: 5 x 3 is shown 5 x 2).
//
// A picture of height 0 raises "Invalid floating point operation" (width 0 too) or
// "Floating point division by zero"; no infinity or NaN ever comes out.
PreviewPlacement fitPreview(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight);

namespace fitrule_detail {

// The arithmetic of the rule, exposed for the tests that compare it with the machine's own
// 80-bit long double where there is one.

// W / H rounded to a 64-bit significand, then to a double (two roundings, as the x87 does when
// an extended quotient is stored). height must not be 0.
double extendedRatio(int width, int height);
// trunc(value / ratio) and trunc(value * ratio), each quotient or product rounded to a 64-bit
// significand before truncating toward zero. ratio must be finite and, for the quotient,
// non-zero; results must fit in an int (they do for the rule's operands).
int truncExtendedQuotient(int value, double ratio);
int truncExtendedProduct(int value, double ratio);

} // namespace fitrule_detail

} // namespace velmora
