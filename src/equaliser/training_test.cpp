// SPDX-License-Identifier: GPL-3.0-or-later
#include "equaliser/training.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "frontend/preamble.h"

namespace tarnview {
namespace {

using Complex = std::complex<double>;
using BasebandBuffer = std::array<ComplexSample, kBasebandBufferLength>;

// Expected values are formed in std::complex arithmetic, so they don't depend on the sums or
// product helpers under test.
Complex toComplex(ComplexSample z) {
    return {z.re, z.im};
}

// The braces fix the order of the draws, real part before imaginary, so a given seed repeats the
// same buffer.
BasebandBuffer randomBuffer(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    BasebandBuffer buffer;
    for (auto& z : buffer) {
        z = {part(rng), part(rng)};
    }
    return buffer;
}

// Symbols of +/-1, two equal baseband samples each and scaled by one complex gain, with the
// preamble starting at syncPosition and random symbols everywhere else.
BasebandBuffer preambleBuffer(std::int32_t syncPosition, Complex gain) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(syncPosition) + 11);
    std::bernoulli_distribution coin(0.5);
    std::vector<double> symbols(kBasebandBufferLength);
    for (auto& s : symbols) {
        s = coin(rng) ? 1.0 : -1.0;
    }
    const auto& preamble = preambleSymbols();
    BasebandBuffer buffer;
    for (int n = 0; n < kBasebandBufferLength; ++n) {
        // The division must round down: the sample just before the preamble has n - syncPosition =
        // -1 and belongs to symbol -1, while integer division would give 0 and stretch the first
        // preamble symbol to three samples.
        const int symbol = static_cast<int>(std::floor((n - syncPosition) / 2.0));
        // Symbol numbers go negative before the preamble, so half the buffer length, 1836, is
        // added to index the random symbols. At syncPosition 0 the last sample is symbol 1835 and
        // reads entry 3671, the last one; a negative syncPosition could read past the end.
        const double value = symbol >= 0 && symbol < kPreambleSymbols
                                 ? preamble[symbol]
                                 : symbols[symbol + kBasebandBufferLength / 2];
        const Complex z = gain * value;
        buffer[n] = {z.real(), z.imag()};
    }
    return buffer;
}

// Each test gets its own fixture object and so a newly initialised equaliser; within one test the
// state carries over from call to call, as it does between packets.
class TrainingTest : public ::testing::Test {
  protected:
    void SetUp() override { initialiseEqualiser(eq_); }

    // Performs the resets that trainOnPreamble needs beforehand. The window is not cleared, so a
    // second call starts with the feedback entries left by the first.
    std::int32_t train(std::span<const ComplexSample, kBasebandBufferLength> source,
                       std::int32_t syncPosition) {
        resetTaps(eq_);
        resetFactors(eq_);
        return trainOnPreamble(eq_, source, syncPosition);
    }

    EqualiserState eq_;
};

TEST_F(TrainingTest, OutputFiltersTheLoadedWindowWithAllTaps) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> part(-2.0, 2.0);
    for (auto& w : eq_.taps) {
        w = {part(rng), part(rng)};
    }
    for (int i = kFeedForwardTaps; i < kEqualiserTaps; ++i) {
        eq_.window[i] = {part(rng), 0.0};
    }
    const auto source = randomBuffer(4);
    const std::int32_t position = 1000;

    const ComplexSample y = equaliserOutput(eq_, position, source);

    Complex expected = 0.0;
    for (int i = 0; i < kEqualiserTaps; ++i) {
        const ComplexSample x = i < kFeedForwardTaps ? source[position + i] : eq_.window[i];
        EXPECT_EQ(eq_.window[i], x) << i;
        expected += toComplex(eq_.taps[i]) * toComplex(x);
    }
    // The filter keeps four separate real sums and combines them at the end, whereas the reference
    // adds whole complex products. Rounding can differ, hence a tolerance here but exact equality
    // for the copied window entries.
    EXPECT_NEAR(y.re, expected.real(), 1e-13);
    EXPECT_NEAR(y.im, expected.imag(), 1e-13);
}

TEST_F(TrainingTest, ResetMakesTheNextOutputExactlyZeroWhateverTheWindowHolds) {
    const auto source = randomBuffer(8);
    train(source, 300);
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> part(-1e6, 1e6);
    // The step reloads entries 0..15 from the source, so of these large values only those in
    // feedback entries 16..22 reach the filter. With any tap left nonzero by the reset they would
    // show in the output.
    for (auto& x : eq_.window) {
        x = {part(rng), part(rng)};
    }
    resetFactors(eq_);
    resetTaps(eq_);

    const ComplexSample first = trainStep(eq_, 17, source, preambleTemplate()[1]);

    EXPECT_EQ(first.re, 0.0);
    EXPECT_EQ(first.im, 0.0);
}

TEST_F(TrainingTest, StepReturnsTheOutputBeforeAdaptingAndPushesTheTarget) {
    const auto source = randomBuffer(12);
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    for (auto& w : eq_.taps) {
        w = {part(rng), part(rng)};
    }
    // Distinct values 0.16 to 0.22 make a shift by the wrong distance or in the wrong direction
    // visible.
    for (int i = kFeedForwardTaps; i < kEqualiserTaps; ++i) {
        eq_.window[i] = {0.01 * i, 0.0};
    }
    // The copy is taken before the step. equaliserOutput changes only its window, so it supplies
    // the expected output and the loaded window while its taps stay as they were before adapting.
    EqualiserState before = eq_;
    const ComplexSample expected = equaliserOutput(before, 40, source);

    const ComplexSample y = trainStep(eq_, 40, source, {-0.01, 0.0});

    // Exact equality is fair because both calls run the same filter on the same taps and window.
    EXPECT_EQ(y, expected);
    EXPECT_NE(eq_.taps, before.taps);
    EXPECT_EQ(eq_.window[kFeedForwardTaps], (ComplexSample{-0.01, 0.0}));
    // Old entries 16..21 move up to 17..22, and the oldest value, 0.22, drops out.
    for (int i = kFeedForwardTaps + 1; i < kEqualiserTaps; ++i) {
        EXPECT_EQ(eq_.window[i], before.window[i - 1]) << i;
    }
}

TEST_F(TrainingTest, FeedbackEntriesCarryThePreviousPacketsLastTargets) {
    const auto source = randomBuffer(21);
    train(source, 600);

    const auto& targets = preambleTemplate();
    // The 80 steps push template entries 1..80 in order, so entry 16 holds target 80, entry 17
    // target 79, and so on back to target 74 in entry 22.
    EXPECT_EQ(eq_.window[kFeedForwardTaps], targets[kPreambleSymbols]);
    for (int i = 1; i < kFeedbackTaps; ++i) {
        EXPECT_EQ(eq_.window[kFeedForwardTaps + i], targets[kPreambleSymbols - i]) << i;
    }
    // A reset keeps them for the next packet's first step.
    resetTaps(eq_);
    resetFactors(eq_);
    EXPECT_EQ(eq_.window[kEqualiserTaps - 1], targets[kPreambleSymbols - kFeedbackTaps + 1]);
}

// The limit comes from the counting rule, not from signal quality: the first output after a reset
// is 0 and the last target is 0, and neither gives a product above 0. That leaves 80 - 2 = 78
// steps that can agree.
TEST_F(TrainingTest, AgreementCountNeverExceeds78) {
    const Complex gain = std::polar(0.7, 1.1);
    struct Source {
        BasebandBuffer buffer;
        std::int32_t syncPosition;
    };
    const Source sources[] = {
        {randomBuffer(1), 0},
        {randomBuffer(2), 1223},
        {preambleBuffer(0, gain), 0},
        {preambleBuffer(514, gain), 514},
        {preambleBuffer(1223, 1.0), 1223},
        {preambleBuffer(77, -3.0), 77},
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.syncPosition);
        // The second pass starts with feedback entries left by the first, so the limit is also
        // checked with a window that already holds targets.
        for (int packet = 0; packet < 2; ++packet) {
            const std::int32_t count = train(s.buffer, s.syncPosition);
            EXPECT_GE(count, 0);
            EXPECT_LE(count, kPreambleSymbols - 2);
        }
    }
}

// A channel that is only a complex gain: training must undo it, so the equalised symbols sit on
// the template values and the alignment is trusted. The feedback taps absorb about a tenth of
// the symbol during training, and equalisation leaves them out, hence the tolerance.
TEST_F(TrainingTest, TrainingUndoesAConstantComplexGain) {
    const auto& targets = preambleTemplate();
    // Both even and odd positions are used, since symbols are two samples long and the preamble
    // may start on either parity.
    for (const std::int32_t syncPosition : {0, 2, 515, 1223}) {
        SCOPED_TRACE(syncPosition);
        const auto baseband = preambleBuffer(syncPosition, std::polar(0.7, 1.1));
        BasebandBuffer equalised{};

        const std::int32_t count = train(baseband, syncPosition);
        equalisePacket(eq_, baseband, equalised);

        // Only the first output (taps just reset) and the last target (0) cannot agree; one
        // more slack step keeps this well above the trust threshold of 71.
        EXPECT_GE(count, 76);
        // Output syncPosition + 2i estimates the symbol two samples later, hence target i + 1: at
        // position 515, i = 40 compares output 595 with target 41, whose symbol fills samples 597
        // and 598. Step 79 is left out because its target is 0 while the buffer holds a random
        // symbol there.
        for (int i = 40; i < kPreambleSymbols - 1; ++i) {
            const ComplexSample z = equalised[syncPosition + 2 * i];
            EXPECT_NEAR(z.re, targets[i + 1].re, 2e-3) << i;
            EXPECT_NEAR(z.im, 0.0, 2e-3) << i;
        }
    }
}

TEST_F(TrainingTest, EqualisationUsesOnlyFeedForwardTapsAndLeavesTheNewestBlock) {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    for (auto& w : eq_.taps) {
        w = {part(rng), part(rng)};
    }
    // Feedback taps this large would swamp the 1e-13 tolerance if even one of them entered a sum.
    for (int i = kFeedForwardTaps; i < kEqualiserTaps; ++i) {
        eq_.taps[i] = {1e9, -1e9};
    }
    const auto baseband = randomBuffer(32);
    const ComplexSample sentinel{-7.0, 7.0};
    BasebandBuffer equalised;
    equalised.fill(sentinel);

    equalisePacket(eq_, baseband, equalised);

    for (int k = 0; k < kEqualisedLength; ++k) {
        Complex expected = 0.0;
        for (int i = 0; i < kFeedForwardTaps; ++i) {
            expected += toComplex(baseband[k + i]) * toComplex(eq_.taps[i]);
        }
        ASSERT_NEAR(equalised[k].re, expected.real(), 1e-13) << k;
        ASSERT_NEAR(equalised[k].im, expected.imag(), 1e-13) << k;
        // The plain form, one sum per output in increasing tap order: identical bits.
        ComplexSample plain{};
        // Floating-point addition depends on order, so this loop must add the taps from 0 upwards,
        // starting at zero, as the block version does for each output.
        for (int i = 0; i < kFeedForwardTaps; ++i) {
            plain.re += complexMulRe(baseband[k + i], eq_.taps[i]);
            plain.im += complexMulIm(baseband[k + i], eq_.taps[i]);
        }
        // Comparing bit patterns also tells +0 from -0, which == treats as equal.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(equalised[k].re),
                  std::bit_cast<std::uint64_t>(plain.re))
            << k;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(equalised[k].im),
                  std::bit_cast<std::uint64_t>(plain.im))
            << k;
    }
    // Entries 2448..3671 must still hold the sentinel, which shows that the last block of outputs
    // does not run over.
    for (int k = kEqualisedLength; k < kBasebandBufferLength; ++k) {
        ASSERT_EQ(equalised[k], sentinel) << k;
    }
}

// Each step loads 16 samples from its position, and training reads all 80 steps' inputs: a
// position whose window would leave the buffer is refused before the state changes, and the
// edge positions are taken.
TEST_F(TrainingTest, PositionsWhoseWindowLeavesTheBufferAreRefused) {
    const auto source = randomBuffer(41);
    struct Row {
        const char* stage;
        std::function<void(std::int32_t)> call;
        std::int32_t lowest;
        std::int32_t highest;
    };
    // The highest positions put the last sample read at index 3671: 3656 + 15 for a single step,
    // and 3498 + 2 * 79 + 15 for the whole preamble. The training row has to stay last, because
    // the check after the loop looks at the window it leaves.
    const Row rows[] = {
        {"equaliserOutput", [&](std::int32_t p) { equaliserOutput(eq_, p, source); }, 0, 3656},
        {"trainStep", [&](std::int32_t p) { trainStep(eq_, p, source, preambleTemplate()[1]); }, 0,
         3656},
        {"trainOnPreamble", [&](std::int32_t p) { trainOnPreamble(eq_, source, p); }, 0, 3498},
    };
    // The extreme values would expose a range check that overflows when it adds the window length
    // to the position.
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stage);
        // Training first fills the taps and window, so that a refused call that altered them would
        // be noticed.
        train(source, 1000);
        const EqualiserState before = eq_;
        for (const std::int32_t outside : {row.lowest - 1, row.highest + 1, kMin, kMax}) {
            EXPECT_THROW(row.call(outside), std::out_of_range) << outside;
        }
        // This comparison has to come before the edge calls below, which are accepted and do
        // change the state.
        EXPECT_EQ(eq_.window, before.window);
        EXPECT_EQ(eq_.taps, before.taps);
        EXPECT_NO_THROW(row.call(row.lowest));
        EXPECT_NO_THROW(row.call(row.highest));
    }
    // The last step of training at the highest position loads the buffer's last sample.
    EXPECT_EQ(eq_.window[kFeedForwardTaps - 1], source[kBasebandBufferLength - 1]);
}

}  // namespace
}  // namespace tarnview
