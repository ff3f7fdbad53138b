// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>
#include <vector>

#include "core/constants.h"

namespace tarnview {
namespace {

// Checks the channel simulator stage by stage, then as a whole chain, then in its streaming form.
// The stage tests feed in a cosine or a handful of hand-picked samples and compare the result with
// a value worked out independently, leaving out the ends where a filter lacks input. The chain
// tests look at what depends on the order of the stages. The last test takes simulateChannel as
// the reference and requires ChannelStream to reproduce it exactly, metering the power first where
// noise is asked for.
std::vector<double> cosine(double hz, std::size_t length, double amplitude = 10000.0) {
    std::vector<double> signal(length);
    for (std::size_t n = 0; n < length; ++n) {
        signal[n] = amplitude * std::cos(kTwoPi * hz * static_cast<double>(n) / kSampleRate);
    }
    return signal;
}

// The range is half open, and both vectors must reach at least to `to`, as nothing here checks
// their sizes.
double largestError(const std::vector<double>& actual, const std::vector<double>& expected,
                    std::size_t from, std::size_t to) {
    double worst = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        worst = std::max(worst, std::abs(actual[n] - expected[n]));
    }
    return worst;
}

TEST(ResampleByRatio, StretchedToneHasTheLowerFrequency) {
    // One ratio on each side of 1 and a larger one, so both a stretched and a shortened output are
    // covered: 8008, 7992 and 8080 samples from 8000.
    for (const double ratio : {1.001, 0.999, 1.01}) {
        const auto input = cosine(1500.0, 8000);
        const auto output = resampleByRatio(input, ratio);
        EXPECT_EQ(output.size(), static_cast<std::size_t>(std::llround(8000 * ratio)));
        // Stretching by 1.01 lowers 1500 Hz to about 1485.1 Hz. The reference is computed at that
        // frequency with the phase starting at sample 0, so a constant time shift in the
        // interpolator would show as an error too.
        const auto expected = cosine(1500.0 / ratio, output.size());
        // Away from the ends, where the interpolator runs out of input.
        EXPECT_LT(largestError(output, expected, 100, output.size() - 100), 5.0) << ratio;
    }
}

TEST(AddEcho, AddsADelayedScaledCopy) {
    const std::vector<double> impulse = {0.0, 100.0, 0.0, 0.0, 0.0, 0.0};
    // The 100 at index 1 returns at index 1 + 3 = 4 as 0.4 * 100 = 40. The output keeps the
    // input's length, so an echo does not lengthen the signal.
    const auto echoed = addEcho(impulse, 3, 0.4);
    EXPECT_EQ(echoed, (std::vector<double>{0.0, 100.0, 0.0, 0.0, 40.0, 0.0}));
}

TEST(ShiftFrequency, MovesAToneByTheOffset) {
    for (const double offset : {25.0, -25.0, 300.0}) {
        const auto output = shiftFrequency(cosine(1000.0, 4000), offset);
        const auto expected = cosine(1000.0 + offset, 4000);
        // The 200 samples skipped at each end exceed the 127 the Hilbert filter reaches to either
        // side. The limit of 10 is a thousandth of the amplitude.
        EXPECT_LT(largestError(output, expected, 200, 3800), 10.0) << offset;
    }
}

TEST(AddNoise, GivesTheRequestedPowerRatioAndDependsOnlyOnTheSeed) {
    const auto signal = cosine(1500.0, 200000);
    // Subtracting the input leaves only the noise. Both sums run over the same count, so their
    // ratio needs no division by it. With 200000 samples the measured noise power scatters by
    // about 0.014 dB, well inside the 0.05 dB allowed.
    const auto noisy = addNoise(signal, 20.0, 7);
    double signalPower = 0.0;
    double noisePower = 0.0;
    for (std::size_t n = 0; n < signal.size(); ++n) {
        signalPower += signal[n] * signal[n];
        noisePower += (noisy[n] - signal[n]) * (noisy[n] - signal[n]);
    }
    EXPECT_NEAR(10.0 * std::log10(signalPower / noisePower), 20.0, 0.05);
    // Exact equality is meant here: the same seed must repeat every sample, and another seed must
    // give different noise.
    EXPECT_EQ(addNoise(signal, 20.0, 7), noisy);
    EXPECT_NE(addNoise(signal, 20.0, 8), noisy);
}

TEST(ApplyGainAndClip, RoundsAndLimitsToSixteenBits) {
    const std::vector<double> input = {0.4, 0.6, -2.5, 20000.0, -20000.0, 1.5};
    // Gain comes before rounding: 0.4 becomes 0.8 and rounds to 1, where rounding first would give
    // 0. The 20000 becomes 40000 and stops at 32767, its negative at -32768.
    EXPECT_EQ(applyGainAndClip(input, 2.0),
              (std::vector<std::int16_t>{1, 1, -5, 32767, -32768, 3}));
}

TEST(InsertSilence, ZeroesTheBurstWithinTheSignal) {
    std::vector<std::int16_t> signal(6, 9);
    insertSilence(signal, 2, 2);
    EXPECT_EQ(signal, (std::vector<std::int16_t>{9, 9, 0, 0, 9, 9}));
    // A burst that runs past the end zeroes only what is there, here index 5; one that starts past
    // the end, as below, changes nothing.
    insertSilence(signal, 5, 100);
    EXPECT_EQ(signal, (std::vector<std::int16_t>{9, 9, 0, 0, 9, 0}));
    insertSilence(signal, 100, 5);
    EXPECT_EQ(signal, (std::vector<std::int16_t>{9, 9, 0, 0, 9, 0}));
}

TEST(SimulateChannel, DefaultSettingsPassTheSignalUnchanged) {
    const std::vector<std::int16_t> input = {0, 1, -1, 32767, -32768, 1234};
    // Both 16-bit extremes are in the input, so a rounding or clipping error at either limit would
    // show.
    EXPECT_EQ(simulateChannel(input, {}), input);
}

TEST(SimulateChannel, GainClipsAndSilenceComesLast) {
    const std::vector<std::int16_t> input = {100, 20000, -20000, 100};
    ChannelSettings settings;
    settings.gain = 2.0;
    // The mean power is about 2e8, so 30 dB gives noise with a deviation near 447. A sample of
    // 20000 would have to lose over 3600 before the gain of 2 to escape clipping, some eight
    // deviations, so the two clipped values hold in practice.
    settings.snrDb = 30.0;
    settings.silenceStart = 3;
    settings.silenceLength = 1;
    const auto output = simulateChannel(input, settings);
    EXPECT_EQ(output[1], 32767);
    EXPECT_EQ(output[2], -32768);
    EXPECT_EQ(output[3], 0);  // noise is not added to the burst of silence
}

TEST(ValidateChannelSettings, RefusesSettingsThatMakeNoSense) {
    // Starts from the defaults and changes one field, so each entry can be refused for one reason
    // only.
    auto with = [](auto change) {
        ChannelSettings settings;
        change(settings);
        return settings;
    };
    // The NAN entries matter because every ordered comparison with NaN is false: a test written as
    // "below the minimum or above the maximum" would let it pass.
    const ChannelSettings bad[] = {
        with([](ChannelSettings& s) { s.clockRatio = 0.5; }),
        with([](ChannelSettings& s) { s.clockRatio = NAN; }),
        with([](ChannelSettings& s) { s.echoDelay = -1; }),
        with([](ChannelSettings& s) { s.gain = -1.0; }),
        with([](ChannelSettings& s) { s.gain = INFINITY; }),
        with([](ChannelSettings& s) { s.carrierOffsetHz = 5000.0; }),
        with([](ChannelSettings& s) { s.snrDb = NAN; }),
        with([](ChannelSettings& s) { s.silenceLength = -5; }),
    };
    for (const ChannelSettings& settings : bad) {
        EXPECT_THROW(validateChannelSettings(settings), std::invalid_argument);
    }
    // Without this, a validator that refused everything would pass the loop above.
    EXPECT_NO_THROW(validateChannelSettings({}));
}

// The streaming form gives the same samples as the whole-signal one, whatever the chunks.
TEST(ChannelStream, MatchesSimulateChannelBitForBit) {
    // 20011 is a multiple of neither 333 nor 8192, so those runs end in a short chunk. The samples
    // stay within 13920, and the ramp of period 97 adds content besides the tone.
    std::vector<std::int16_t> input(20011);
    for (std::size_t n = 0; n < input.size(); ++n) {
        input[n] = static_cast<std::int16_t>(
            12000.0 * std::sin(kTwoPi * 1500.0 * static_cast<double>(n) / kSampleRate) +
            static_cast<double>(n % 97) * 20.0);
    }
    // From nothing at all, through single stages and pairs, to every stage at once. An echo delay
    // of 0 adds a sample to itself, and the last set's burst, samples 9000 to 10233, crosses many
    // of the smaller chunks. Designated initializers must follow the order in which the fields are
    // declared.
    const std::vector<ChannelSettings> settings = {
        {},
        {.snrDb = 12.0, .seed = 7},
        {.clockRatio = 1.003},
        {.clockRatio = 0.9971, .echoDelay = 5, .echoGain = -0.4},
        {.echoDelay = 0, .echoGain = 0.25},
        {.snrDb = 3.0,
         .carrierOffsetHz = 37.5,
         .clockRatio = 1.0009,
         .echoDelay = 300,
         .echoGain = 0.6,
         .gain = 2.5,
         .silenceStart = 9000,
         .silenceLength = 1234,
         .seed = 99},
    };
    for (std::size_t which = 0; which < settings.size(); ++which) {
        const ChannelSettings& s = settings[which];
        const std::vector<std::int16_t> expected = simulateChannel(input, s);
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{333}, std::size_t{8192}}) {
            double power = 0.0;
            if (s.snrDb.has_value()) {
                // The meter has to see the whole input before the stream is built, since the noise
                // level follows from the mean power of the complete signal.
                ChannelPowerMeter meter(s);
                for (std::size_t at = 0; at < input.size(); at += chunk) {
                    meter.push(std::span(input).subspan(at, std::min(chunk, input.size() - at)));
                }
                power = meter.finish();
            }
            ChannelStream stream(s, power);
            std::vector<std::int16_t> output;
            for (std::size_t at = 0; at < input.size(); at += chunk) {
                stream.push(std::span(input).subspan(at, std::min(chunk, input.size() - at)),
                            output);
            }
            // Delivers what the filters still hold back; without it the output could end short of
            // the reference.
            stream.finish(output);
            EXPECT_EQ(output, expected) << "settings " << which << ", chunks of " << chunk;
        }
    }
}

}  // namespace
}  // namespace tarnview
