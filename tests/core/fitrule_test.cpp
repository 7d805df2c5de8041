// The preview's fit rule: the worked cases, the height-0 errors, and the integer emulation of
// the extended-precision steps checked against the machine's own 80-bit long double.

#include "picturelist/FitRule.h"

#include "common/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>

using namespace velmora;

namespace velmora {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of PreviewPlacement. Failed comparisons, and the PrintToString calls further down, then show the
// four fields instead of raw bytes.
void PrintTo(const PreviewPlacement& p, std::ostream* os)
{
    *os << p.width << "x" << p.height << " at (" << p.left << ", " << p.top << ")";
}
} // namespace velmora

namespace {

// Filled by position: the picture's width and height, then the placement as width, height, left
// and top.
struct FitCase {
    int width, height;
    PreviewPlacement expected;
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height;
}

// The outer panel's client area in the window's layout.
constexpr int kClientWidth = 397;
// Both client sides are odd, so their halves truncate to 198 and 146. Those two numbers are behind
// the offsets expected in the table.
constexpr int kClientHeight = 293;

class FitRuleTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRuleTable, ShowsThePictureAtItsFittedSizeAndPlace)
{
    const FitCase& c = GetParam();
    // For 800 x 600 the ratio 1.333 bounds the width at 397. The height is 397 / 1.333 = 297.75,
    // cut to 297, and the top is 146 - 148 = -2.
    EXPECT_EQ(fitPreview(c.width, c.height, kClientWidth, kClientHeight), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Layout, FitRuleTable,
                         ::testing::Values(FitCase{800, 600, {397, 297, 0, -2}},  // height not bounded
                                           FitCase{500, 500, {397, 397, 0, -52}}, // square is landscape
                                           FitCase{200, 100, {200, 100, 98, 96}}, // never enlarged
                                           FitCase{600, 800, {219, 293, 89, 0}}, FitCase{1920, 1080, {397, 223, 0, 35}},
                                           FitCase{5, 3, {5, 2, 196, 145}}, // the rounded ratio loses a pixel
                                           FitCase{3, 5, {2, 5, 197, 144}}, FitCase{397, 293, {397, 293, 0, 0}},
                                           FitCase{398, 293, {397, 292, 0, 0}}, FitCase{1, 1, {1, 1, 198, 146}},
                                           FitCase{6000, 4000, {397, 264, 0, 14}},
                                           FitCase{1, 10000, {0, 293, 198, 0}}, // too thin to show
                                           FitCase{0, 7, {0, 7, 198, 143}}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // which gives "800x600_in_397x293". A size listed twice would repeat
                             // a name.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                    "_in_" + std::to_string(kClientWidth) + "x" + std::to_string(kClientHeight);
                         });

// Zero over zero and a non-zero width over zero are told apart by their messages, as
// floating-point hardware tells an invalid operation from a division by zero.
TEST(FitRule, HeightZeroRaisesTheFloatingPointErrorNeverAnInfinity)
{
    const struct {
        int width;
        const char* message;
    } cases[] = {
        {0, "Invalid floating point operation"},
        {5, "Floating point division by zero"},
        {6000, "Floating point division by zero"},
    };
    for (const auto& c : cases) {
        try {
            fitPreview(c.width, 0, kClientWidth, kClientHeight);
            // Reached only when fitPreview returned. Without this line a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << c.width << " x 0 did not raise";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.width << " x 0";
        }
    }
}

// In 595 x 439 the height is 595 / 1.333 = 446.25, cut to 446, and the top is 219 - 223 = -4.
// Halving the difference instead, (439 - 446) / 2, would give -3.
TEST(FitRule, CentresOnTheClientAreaActuallyGiven)
{
    // A scaled layout hands in other client sizes; the odd halves truncate toward zero.
    EXPECT_EQ(fitPreview(800, 600, 595, 439), (PreviewPlacement{595, 446, 0, -4}));
    EXPECT_EQ(fitPreview(10, 10, 0, 0), (PreviewPlacement{0, 0, 0, 0}));
    // The ratio 1/3 makes the picture portrait: the height is bounded at 5, the width is 5 / 3 cut
    // to 1, and the left is 3 - 0 = 3.
    EXPECT_EQ(fitPreview(3, 9, 7, 5), (PreviewPlacement{1, 5, 3, 0}));
}

// The reference: what an x87 compiler computes for the rule with its 80-bit long double.
bool haveX87LongDouble()
{
    // A 64-bit mantissa marks the x87 format. Where long double is as narrow as double, or wider
    // than 80 bits, the reference would round differently and prove nothing.
    return std::numeric_limits<long double>::digits == 64;
}

double referenceRatio(int w, int h)
{
    // Volatile forces the quotient into an 80-bit variable, so it is rounded to 64 bits first and
    // to 53 bits by the cast. Folding both into one rounding could change the last bit.
    volatile long double q = static_cast<long double>(w) / static_cast<long double>(h);
    return static_cast<double>(q);
}

// H must not be zero. Only the leading side is bounded by the client area; the other follows from
// the ratio and may stick out, which makes its offset negative.
PreviewPlacement referenceFit(int W, int H, int CW, int CH)
{
    const double ratio = referenceRatio(W, H);
    PreviewPlacement p;
    if (ratio >= 1) {
        p.width = W > CW ? CW : W;
        // The divisor is the ratio already rounded to double. For 5 x 3 that makes 5 / ratio fall
        // just short of 3, and the cast cuts it to 2.
        volatile long double h = static_cast<long double>(p.width) / static_cast<long double>(ratio);
        p.height = static_cast<int>(h);
    } else {
        p.height = H > CH ? CH : H;
        volatile long double w = static_cast<long double>(p.height) * static_cast<long double>(ratio);
        p.width = static_cast<int>(w);
    }
    // Each half is truncated before the subtraction; the order matters when one of the sides is
    // odd.
    p.left = CW / 2 - p.width / 2;
    p.top = CH / 2 - p.height / 2;
    return p;
}

TEST(FitRuleExtendedPrecision, MatchesX87ForEverySmallPictureAndManyLargeOnes)
{
    if (!haveX87LongDouble())
        GTEST_SKIP() << "no 80-bit long double on this machine to compare with";
    // Every picture up to 700 x 700 covers both bounds, the unbounded sides and all the small
    // ratios whose double rounding decides a pixel.
    int mismatches = 0;
    // The loops stop after five mismatches, so a broken rule does not flood the log. The random
    // part below shares the counter.
    for (int w = 1; w <= 700 && mismatches < 5; ++w)
        for (int h = 1; h <= 700 && mismatches < 5; ++h) {
            const PreviewPlacement got = fitPreview(w, h, kClientWidth, kClientHeight);
            const PreviewPlacement want = referenceFit(w, h, kClientWidth, kClientHeight);
            if (got != want) {
                ++mismatches;
                ADD_FAILURE() << w << " x " << h << ": " << ::testing::PrintToString(got) << ", x87 gives "
                              << ::testing::PrintToString(want);
            }
        }

    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(20240917);
    std::uniform_int_distribution<int> side(1, std::numeric_limits<int>::max());
    std::uniform_int_distribution<int> client(0, 20000);
    for (int i = 0; i < 200000 && mismatches < 5; ++i) {
        // Shifting by 0 to 30 bits spreads the sides over all magnitudes; unshifted, nearly all
        // would be huge. The shift can leave 0, and a height of 0 would raise, hence the lower
        // limit of 1.
        const int w = std::max(1, side(random) >> (random() % 31));
        const int h = std::max(1, side(random) >> (random() % 31));
        const int cw = client(random), ch = client(random);
        // Compares the ratios bit for bit, so a difference that happens to leave the pixels alone
        // is still caught.
        ASSERT_EQ(fitrule_detail::extendedRatio(w, h), referenceRatio(w, h)) << w << " / " << h;
        const PreviewPlacement got = fitPreview(w, h, cw, ch);
        const PreviewPlacement want = referenceFit(w, h, cw, ch);
        if (got != want) {
            ++mismatches;
            ADD_FAILURE() << w << " x " << h << " in " << cw << " x " << ch << ": " << ::testing::PrintToString(got)
                          << ", x87 gives " << ::testing::PrintToString(want);
        }
    }
}

TEST(FitRuleExtendedPrecision, RoundsTiesToEvenAtBothSteps)
{
    if (!haveX87LongDouble())
        GTEST_SKIP() << "no 80-bit long double on this machine to compare with";
    // Quotients just around the halfway points of the 64-bit and 53-bit roundings.
    const struct {
        int w, h;
    } ratios[] = {{1, 3},
                  {2, 3},
                  {1, 7},
                  {10, 3},
                  {2147483647, 3},
                  {2147483647, 2147483646},
                  {1, 2147483647},
                  {2147483646, 2147483647},
                  {1073741825, 1073741823},
                  {2147483647, 1}};
    for (const auto& r : ratios) {
        const double ratio = fitrule_detail::extendedRatio(r.w, r.h);
        EXPECT_EQ(ratio, referenceRatio(r.w, r.h)) << r.w << " / " << r.h;
        for (int v : {1, 3, 397, 293, 65535, 2147483647}) {
            volatile long double q = static_cast<long double>(v) / static_cast<long double>(ratio);
            volatile long double p = static_cast<long double>(v) * static_cast<long double>(ratio);
            // Only the operation the rule would use is cast to int. The other can overflow:
            // 2147483647 times a ratio of 2147483647 is far beyond an int, while dividing by a
            // ratio of at least 1 never enlarges v.
            if (ratio >= 1)
                EXPECT_EQ(fitrule_detail::truncExtendedQuotient(v, ratio), static_cast<int>(q)) << v << " / " << ratio;
            else
                EXPECT_EQ(fitrule_detail::truncExtendedProduct(v, ratio), static_cast<int>(p)) << v << " * " << ratio;
        }
    }
}

} // namespace
