// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/packet_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace tarnview {
namespace {

// Feeds a tone into a packet buffer and collects the newest baseband block of each packet.
std::vector<std::vector<ComplexSample>> basebandOfTone(double frequencyHz, double amplitude,
                                                       int packets) {
    PacketBuffer buffer;
    std::vector<std::vector<ComplexSample>> blocks;
    // n runs on across packets, so the tone's phase is continuous from one packet to the next. The
    // loop ends on the number of blocks rather than samples, because the first packet completes
    // one call earlier than the others.
    for (long n = 0; static_cast<int>(blocks.size()) < packets; ++n) {
        const double sample =
            amplitude * std::cos(kTwoPi * frequencyHz * static_cast<double>(n) / kSampleRate);
        if (buffer.pushSample(sample)) {
            buffer.convertToBaseband(kTwoPi * kNominalCarrierHz / kSampleRate, kNormaliseWeight);
            const auto all = buffer.basebandBuffer();
            // The buffer holds three packets with the newest last, so the newest block starts at
            // index 2 * 1224 = 2448.
            blocks.emplace_back(all.begin() + 2 * kBasebandPerPacket, all.end());
        }
    }
    return blocks;
}

// pushSample advances the index before it writes. From the initial index 0 the first write goes to
// slot 1, and slot 2447 is reached at call 2447. Each later packet starts at slot 0 and takes the
// full 2448 calls.
TEST(PacketBuffer, FirstPacketCompletesAtCall2447ThenEvery2448) {
    PacketBuffer buffer;
    std::vector<long> completions;
    for (long call = 1; call <= 2447 + 3 * 2448; ++call) {
        if (buffer.pushSample(static_cast<double>(call))) {
            completions.push_back(call);
        }
    }
    const std::vector<long> expected = {2447, 2447 + 2448, 2447 + 2 * 2448, 2447 + 3 * 2448};
    EXPECT_EQ(completions, expected);
    // The first call's sample sits in slot 1 of the packet; slot 0 of the first packet is 0.
    PacketBuffer first;
    for (int call = 1; call <= 2447; ++call) {
        first.pushSample(static_cast<double>(call));
    }
    EXPECT_EQ(first.packetSamples()[0], 0.0);
    EXPECT_EQ(first.packetSamples()[1], 1.0);
    EXPECT_EQ(first.packetSamples()[2447], 2447.0);
}

TEST(PacketBuffer, SilenceGivesZeroBaseband) {
    // With zero power the normaliser's gain is 1 / sqrt(1 - w), which is finite for w below 1, so
    // zeros come out as exact zeros and not as NaN.
    for (const auto& block : basebandOfTone(0.0, 0.0, 3)) {
        for (const auto& z : block) {
            ASSERT_EQ(z.re, 0.0);
            ASSERT_EQ(z.im, 0.0);
        }
    }
}

// Mixing a unit cosine with its own carrier leaves a constant of 0.5 plus an image at twice the
// frequency. The filter's DC gain of 0.984404 makes that 0.4922, and the normaliser lifts it to
// about 0.496, the middle of the accepted range.
TEST(PacketBuffer, CarrierToneGivesSteadyMagnitudeAndPhase) {
    const auto blocks = basebandOfTone(1500.0, 1.0, 4);
    // The constant is the mean phase; the mixing image at 3000 Hz ripples around it.
    ComplexSample mean;
    for (const auto& z : blocks[3]) {
        mean.re += z.re;
        mean.im += z.im;
    }
    const double reference = std::atan2(mean.im, mean.re);
    // The first packet is filtered against zeroed history, so its opening outputs are a start-up
    // transient. Only the last two of the four blocks are compared with the reference.
    for (int b = 2; b < 4; ++b) {
        for (const auto& z : blocks[b]) {
            const double magnitude = std::hypot(z.re, z.im);
            ASSERT_GE(magnitude, 0.488);
            ASSERT_LE(magnitude, 0.504);
            // remainder wraps the difference into -pi..pi, so two phases on either side of the
            // atan2 cut do not look a whole turn apart.
            ASSERT_NEAR(std::remainder(std::atan2(z.im, z.re) - reference, kTwoPi), 0.0, 0.016);
        }
    }
}

// The oscillator restarts with every packet, yet the phase must not jump there. It holds because
// 2448 samples at 1500 Hz and 8000 samples per second are exactly 459 carrier cycles.
TEST(PacketBuffer, OffsetToneTurnsSteadilyAcrossPacketBoundaries) {
    const auto blocks = basebandOfTone(1525.0, 1.0, 5);
    std::vector<ComplexSample> stream;
    for (int b = 2; b < 5; ++b) {
        stream.insert(stream.end(), blocks[b].begin(), blocks[b].end());
    }
    // The tone lies 25 Hz above the carrier, and keeping every second sample gives 4000 outputs
    // per second, so each step is about 0.03927 radians.
    const double expectedStep = kTwoPi * 25.0 / 4000.0;
    double total = 0.0;
    for (std::size_t i = 1; i < stream.size(); ++i) {
        const double step = std::remainder(
            std::atan2(stream[i].im, stream[i].re) - std::atan2(stream[i - 1].im, stream[i - 1].re),
            kTwoPi);
        ASSERT_NEAR(step, expectedStep, 0.02) << "at " << i;
        total += step;
    }
    // The image ripple moves single steps by up to the wide tolerance above, but largely cancels
    // in the sum of all steps, so the mean can be held much tighter.
    EXPECT_NEAR(total / static_cast<double>(stream.size() - 1), 0.0393, 0.0005);
}

TEST(PacketBuffer, NormaliseLevelIsAMemorylessGentleLimiter) {
    const ComplexSample zero = normaliseLevel({0.0, 0.0}, kNormaliseWeight);
    EXPECT_EQ(zero.re, 0.0);
    EXPECT_EQ(zero.im, 0.0);
    // These values correspond to a weight of 0.02: for 0.5 the divisor is sqrt(0.98 + 0.02 * 0.25)
    // = sqrt(0.985), giving 0.5037927. For a tiny input the power term vanishes and the gain tends
    // to 1 / sqrt(0.98) = 1.0101525.
    EXPECT_NEAR(normaliseLevel({0.5, 0.0}, kNormaliseWeight).re, 0.5037927, 5e-8);
    EXPECT_NEAR(normaliseLevel({0.0, 1e-9}, kNormaliseWeight).im, 1e-9 * 1.0101525, 1e-15);
}

TEST(PacketBuffer, ReceiveFilterIsSymmetricWithDcGain0984AndTapEnergyOneQuarter) {
    for (int k = 0; k < kFilterTaps; ++k) {
        EXPECT_EQ(kReceiveFilter[k], kReceiveFilter[kFilterTaps - 1 - k]);
    }
    // The tap sum is the gain for a tone mixed down to 0 Hz. The sum of squared taps below is the
    // factor by which the filter scales the power of white noise.
    EXPECT_NEAR(std::accumulate(kReceiveFilter.begin(), kReceiveFilter.end(), 0.0), 0.984404, 1e-6);
    EXPECT_NEAR(std::inner_product(kReceiveFilter.begin(), kReceiveFilter.end(),
                                   kReceiveFilter.begin(), 0.0),
                0.2500156, 1e-7);
}

// The plain form of the baseband conversion: the oscillator stepped once per audio sample and one
// filter sum per output.
class PlainConversion {
  public:
    void convert(std::span<const double, kSamplesPerPacket> packet, double step) {
        // The history must be saved before the loop overwrites the rest of the array. It comes
        // from indices 2448..2490, the tail of the previous packet.
        std::copy_n(mixed_.begin() + kSamplesPerPacket, kFilterTaps, mixed_.begin());
        double phase = 0.0;
        for (int j = 0; j < kSamplesPerPacket; ++j) {
            mixed_[kFilterTaps + j] = {packet[j] * std::cos(phase), -packet[j] * std::sin(phase)};
            // The phase is accumulated and wrapped in the same steps as in prepareOscillator.
            // Computing j * step instead would round differently and break the bit comparison.
            phase += step;
            if (phase >= kTwoPi) {
                phase -= kTwoPi;
            }
        }
        std::copy(baseband_.begin() + kBasebandPerPacket, baseband_.end(), baseband_.begin());
        for (int i = 0; i < kBasebandPerPacket; ++i) {
            // The last start is 2 * 1223 = 2446 and its window ends at 2488, so the packet's final
            // two mixed samples are first read as history of the next packet.
            baseband_[2 * kBasebandPerPacket + i] =
                normaliseLevel(applyReceiveFilter(mixed_, 2 * i), kNormaliseWeight);
        }
    }
    std::array<ComplexSample, kMixedLength> mixed_{};
    std::array<ComplexSample, kBasebandBufferLength> baseband_{};
};

TEST(PacketBuffer, ConversionGivesThePlainFormsBitsThroughRetuning) {
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.4);
    PacketBuffer fast;
    PlainConversion plain;
    // The repeated first step exercises reuse of the stored oscillator table, and each change
    // forces a rebuild. Returning to the first value must rebuild too, since only the latest step
    // is remembered.
    const double steps[] = {1.1780972450961724, 1.1780972450961724, 1.2, 0.3, 1.1780972450961724};
    for (const double step : steps) {
        // The condition does the pushing, so the body is empty and the loop stops once a packet is
        // complete.
        while (!fast.pushSample(noise(random))) {
        }
        fast.convertToBaseband(step, kNormaliseWeight);
        plain.convert(fast.packetSamples(), step);
        const auto result = fast.basebandBuffer();
        // The comparison covers all three packets, so the shift of the older two is checked along
        // with the new results.
        for (int i = 0; i < kBasebandBufferLength; ++i) {
            ASSERT_EQ(result[i], plain.baseband_[i]) << "step " << step << " index " << i;
        }
    }
}

// The filter window must lie in the mixed samples: the last start reads the newest sample, and
// the starts just outside the range are refused.
TEST(PacketBuffer, ReceiveFilterStartsOutsideTheMixedSamplesAreRefused) {
    std::array<ComplexSample, kMixedLength> mixed{};
    mixed.front() = {1.0, 0.0};
    mixed.back() = {0.0, 1.0};
    // A single nonzero sample at either end picks out one tap exactly. Start 2448 reaches index
    // 2448 + 42 = 2490, the last mixed sample.
    EXPECT_EQ(applyReceiveFilter(mixed, 0), (ComplexSample{kReceiveFilter[0], 0.0}));
    EXPECT_EQ(applyReceiveFilter(mixed, 2448),
              (ComplexSample{0.0, kReceiveFilter[kFilterTaps - 1]}));
    // The extreme integers matter because adding a window length to the largest int would overflow
    // in a careless range check.
    for (const int outside :
         {-1, 2449, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        EXPECT_THROW(applyReceiveFilter(mixed, outside), std::out_of_range) << outside;
    }
}

}  // namespace
}  // namespace tarnview
