// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/complex.h"
#include "core/constants.h"
#include "core/signal_format.h"

namespace tarnview {
namespace {

// Compares both double-to-int32 conversions with a table of edge values and the rounding one also
// with std::nearbyint, then checks widened float constants and complex products. Each row holds
// one input and the result expected from either conversion.
struct RoundCase {
    double value;
    std::int32_t halfEven;
    std::int32_t floor;
};

TEST(Numeric, RoundsHalvesToEvenAndMapsInvalidToMinimum) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // 2147483647.6 separates the conversions at the upper limit: it rounds to 2147483648, which
    // does not fit, while its floor does. At the lower limit INT32_MIN is both a real result and
    // the invalid marker.
    const RoundCase cases[] = {
        {2.5, 2, 2},
        {3.5, 4, 3},
        {-50.5, -50, -51},
        {-0.5, 0, -1},
        {1522.87, 1523, 1522},
        {-2147483648.0, INT32_MIN, INT32_MIN},
        {2147483647.0, INT32_MAX, INT32_MAX},
        {2147483647.6, kInvalidInteger, INT32_MAX},
        {-2147483649.0, kInvalidInteger, kInvalidInteger},
        {kInf, kInvalidInteger, kInvalidInteger},
        {-kInf, kInvalidInteger, kInvalidInteger},
        {std::nan(""), kInvalidInteger, kInvalidInteger},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundHalfEven(c.value), c.halfEven) << c.value;
        EXPECT_EQ(floorToInt32(c.value), c.floor) << c.value;
    }
}

TEST(Numeric, RoundingAgreesWithNearbyintOverAWideRange) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> scale(-40.0, 40.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        // Magnitudes reach up to 2^40, so the draw covers small fractions as well as values beyond
        // int32.
        const double value = unit(random) * std::exp2(scale(random));
        const double nearest = std::nearbyint(value);
        // The range test comes before the cast because converting a double outside int32 is
        // undefined.
        const std::int32_t expected = nearest >= -2147483648.0 && nearest <= 2147483647.0
                                          ? static_cast<std::int32_t>(nearest)
                                          : kInvalidInteger;
        ASSERT_EQ(roundHalfEven(value), expected) << value;
    }
    // Random doubles rarely hit a tie, so the halves are tried one by one; they and the step are
    // exact in binary.
    for (double half = -20.5; half <= 20.5; half += 1.0) {
        EXPECT_EQ(roundHalfEven(half), static_cast<std::int32_t>(std::nearbyint(half))) << half;
    }
}

TEST(Numeric, SinglePrecisionConstantsKeepTheirFloatValues) {
    // Equality is exact so that a constant losing its single precision shows: 1.4 as a double is
    // not 1.3999999761581421.
    EXPECT_EQ(kNormaliseWeight, 0.019999999552965164);
    EXPECT_EQ(kTemplateScale, 0.009999999776482582);
    EXPECT_EQ(kRlsGrowth, 0.00800000037997961);
    EXPECT_EQ(kCarrierTuneStepHz, 22.8700008392334);
    EXPECT_EQ(kWaterfallColumnDivisor, 3.5999999046325684);
    EXPECT_EQ(kChartRowDivisor, 2.4000000953674316);
    EXPECT_EQ(kRedGain, 1.3999999761581421);
    EXPECT_EQ(kGreenWeight, 0.60000002384185791);
}

TEST(ComplexProducts, ConjugateProductsFollowTheirIdentities) {
    const ComplexSample a{0.3, -1.7};
    const ComplexSample b{-2.1, 0.4};
    // The two cross products are equal here and cancel to exactly zero.
    EXPECT_EQ(complexMulConjIm(a, a), 0.0);
    EXPECT_EQ(complexMulConjRe(a, a), 0.3 * 0.3 + 1.7 * 1.7);
    EXPECT_EQ(complexMulConjIm(a, b), -complexMulConjIm(b, a));
    EXPECT_DOUBLE_EQ(complexMulRe(a, b), 0.3 * -2.1 - (-1.7 * 0.4));
    EXPECT_DOUBLE_EQ(complexMulIm(a, b), 0.3 * 0.4 + -1.7 * -2.1);
}

}  // namespace
}  // namespace tarnview
