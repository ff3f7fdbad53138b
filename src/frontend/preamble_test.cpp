// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/preamble.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>

namespace tarnview {
namespace {

using BasebandBuffer = std::array<ComplexSample, kBasebandBufferLength>;

// The 80 symbols are two full periods of 31 and the first 18 symbols of a third.
TEST(Preamble, SymbolsMatchTheTableAndRepeatEvery31) {
    const int table[80] = {+1, -1, +1, -1, -1, +1, +1, -1, -1, -1, -1, -1, +1, +1, +1, -1,
                           -1, +1, -1, -1, -1, +1, -1, +1, -1, +1, +1, +1, +1, -1, +1, +1,
                           -1, +1, -1, -1, +1, +1, -1, -1, -1, -1, -1, +1, +1, +1, -1, -1,
                           +1, -1, -1, -1, +1, -1, +1, -1, +1, +1, +1, +1, -1, +1, +1, -1,
                           +1, -1, -1, +1, +1, -1, -1, -1, -1, -1, +1, +1, +1, -1, -1, +1};
    const auto& symbols = preambleSymbols();
    for (int n = 0; n < 80; ++n) {
        EXPECT_EQ(symbols[n], table[n]) << n;
    }
    // The array has a slot beyond the 80 symbols, and it must be zero. The same holds for the
    // template below.
    EXPECT_EQ(symbols[80], 0.0);
    for (int n = 0; n + 31 < 80; ++n) {
        EXPECT_EQ(symbols[n], symbols[n + 31]);
    }
    // Over one period, the circular correlation of the sequence with itself is 31 when aligned and
    // -1 at every other shift. Sums of +1 and -1 are exact in double, so equality can be tested
    // without a tolerance.
    for (int shift = 0; shift < 31; ++shift) {
        double sum = 0.0;
        for (int n = 0; n < 31; ++n) {
            sum += symbols[n] * symbols[(n + shift) % 31];
        }
        EXPECT_EQ(sum, shift == 0 ? 31.0 : -1.0) << shift;
    }
    EXPECT_EQ(preambleTemplate()[0].re, kTemplateScale);
    EXPECT_EQ(preambleTemplate()[1].re, -kTemplateScale);
    EXPECT_EQ(preambleTemplate()[80], (ComplexSample{0.0, 0.0}));
}

// One clean preamble, each symbol filling two equal baseband samples, starting at start.
BasebandBuffer cleanPreamble(int start) {
    // Samples outside the preamble stay zero. The preamble takes 160 samples, so start may be at
    // most 3512 in the buffer of 3672.
    BasebandBuffer buffer{};
    for (int k = 0; k < kPreambleSymbols; ++k) {
        buffer[start + 2 * k] = {preambleSymbols()[k], 0.0};
        buffer[start + 2 * k + 1] = {preambleSymbols()[k], 0.0};
    }
    return buffer;
}

// The template scale is close to 0.01, so 80 matching symbols give (80 * 0.01)^2 = 0.64. Start
// 1223 is the last position the search covers.
TEST(Preamble, CleanPreamblePeaksAtItsStartAndOnePeriodAway) {
    PreambleCorrelator correlator;
    for (const int start : {0, 100, 700, 1223}) {
        const auto buffer = cleanPreamble(start);
        EXPECT_NEAR(correlatePreamble(buffer, start), 0.6399999713897708, 1e-15) << start;
        // One sample later the correlation reads the second sample of every symbol, which has the
        // same value. The two powers are equal and the search must return the earlier position.
        EXPECT_NEAR(correlatePreamble(buffer, start + 1), 0.64, 1e-7);
        EXPECT_EQ(findPreamble(correlator, buffer), start);
        for (int p = 0; p < kBasebandPerPacket; ++p) {
            const int offset = p - start;
            const double power = correlatePreamble(buffer, p);
            // A shift of one period is 31 symbols or 62 samples, and the neighbouring offset reads
            // the other sample of each symbol. The overlap is 80 - 31 = 49 symbols, giving (49 *
            // 0.01)^2 = 0.2401.
            if (offset == -62 || offset == -61 || offset == 62 || offset == 63) {
                EXPECT_NEAR(power, 0.2401, 1e-6) << start << " " << p;
            } else if (offset != 0 && offset != 1) {
                // The bound is reached two periods away, where 80 - 62 = 18 symbols overlap and
                // give (18 * 0.01)^2 = 0.0324.
                EXPECT_LE(power, 0.0324 + 1e-9) << start << " " << p;
            }
        }
    }
}

TEST(Preamble, SilenceFindsPositionZeroAndTiesKeepTheEarliest) {
    PreambleCorrelator correlator;
    const BasebandBuffer silence{};
    // No power exceeds the starting best of 0, so the initial position 0 is returned.
    EXPECT_EQ(findPreamble(correlator, silence), 0);
    EXPECT_EQ(correlatePreamble(silence, 500), 0.0);
    // Two identical preambles 620 samples (ten periods) apart, whose powers are equal in single
    // precision: the earlier one wins.
    auto twice = cleanPreamble(300);
    const auto later = cleanPreamble(300 + 2 * kPreamblePeriod * 10);
    for (std::size_t i = 0; i < twice.size(); ++i) {
        // Only nonzero samples are copied, since the silence in the later buffer would otherwise
        // erase the first preamble. The two occupy 300..459 and 920..1079 and do not overlap.
        if (later[i].re != 0.0) {
            twice[i] = later[i];
        }
    }
    EXPECT_EQ(findPreamble(correlator, twice), 300);
}

// Noise in both parts makes the rounding depend on the order of additions, so a reordered sum
// would be likely to show up as a differing bit.
TEST(Preamble, AllPositionsAtOnceGiveThePlainFormsBits) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    PreambleCorrelator correlator;
    for (int trial = 0; trial < 3; ++trial) {
        BasebandBuffer buffer;
        for (auto& z : buffer) {
            z = {noise(random), noise(random)};
        }
        // The returned powers refer to the correlator's own array, which the next trial
        // overwrites, so they are compared within the same trial.
        const auto powers =
            correlator.correlateAllPositions(std::span(buffer).first<PreambleCorrelator::kSpan>());
        for (int p = 0; p < kBasebandPerPacket; ++p) {
            ASSERT_EQ(powers[p], correlatePreamble(buffer, p)) << p;
        }
    }
}

// The window of one correlation must lie in the buffer: the edge positions are taken, the
// positions just outside them refused.
TEST(Preamble, CorrelationPositionsOutsideTheBufferAreRefused) {
    // The last position reads the second sample of every symbol, up to the buffer's end.
    const BasebandBuffer buffer = cleanPreamble(3512);
    // The window at position 0 ends at index 158, far before the preamble, so the power is exactly
    // zero.
    EXPECT_EQ(correlatePreamble(buffer, 0), 0.0);
    // Position 3513 reads up to 3513 + 158 = 3671, the last sample of the buffer. Position 3514
    // would need index 3672 and is the first one refused.
    EXPECT_NEAR(correlatePreamble(buffer, 3513), 0.64, 1e-7);
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    for (const std::int32_t outside : {-1, 3514, kMin, kMax}) {
        EXPECT_THROW(correlatePreamble(buffer, outside), std::out_of_range) << outside;
    }
}

}  // namespace
}  // namespace tarnview
