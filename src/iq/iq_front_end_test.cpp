// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/iq_front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "iq/decimation_plan.h"
#include "iq/level_control.h"

namespace tarnview {
namespace {

constexpr double kSettleSeconds = 0.3;
constexpr double kMeasureSeconds = 0.5;

struct Tone {
    double hz;  // relative to the IQ centre
    double amplitude;
};

std::vector<std::complex<float>> tones(double rate, const std::vector<Tone>& parts,
                                       double seconds) {
    const auto count = static_cast<std::size_t>(rate * seconds);
    std::vector<std::complex<float>> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        std::complex<double> sum;
        for (const Tone& tone : parts) {
            sum += std::polar(tone.amplitude,
                              2.0 * std::numbers::pi * tone.hz * static_cast<double>(n) / rate);
        }
        samples[n] = std::complex<float>(sum);
    }
    return samples;
}

std::vector<std::int16_t> run(const IqTuning& tuning, const std::vector<std::complex<float>>& iq,
                              std::size_t block) {
    IqFrontEnd frontEnd(tuning);
    std::vector<std::int16_t> audio;
    for (std::size_t start = 0; start < iq.size(); start += block) {
        frontEnd.process(std::span(iq).subspan(start, std::min(block, iq.size() - start)), audio);
    }
    return audio;
}

// Amplitude of the audio at `hz` over the measured stretch at the end (a single-bin DFT).
double amplitudeAt(const std::vector<std::int16_t>& audio, double hz) {
    const auto length = static_cast<std::size_t>(8000.0 * kMeasureSeconds);
    std::complex<double> sum;
    for (std::size_t n = audio.size() - length; n < audio.size(); ++n) {
        sum += static_cast<double>(audio[n]) *
               std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(n) / 8000.0);
    }
    return 2.0 * std::abs(sum) / static_cast<double>(length);
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

struct RateCase {
    double rate;
    double offsetHz;
};

// Rates of sound-card IQ, the common dongle rates, and ones that need the resampler.
const std::vector<RateCase> kRates = {
    {48000.0, 5000.0},     {240000.0, 20000.0},    {250000.0, -31000.0}, {1024000.0, 100000.0},
    {2048000.0, 250000.0}, {2400000.0, -300000.0}, {8000.0, 0.0}};

// The response is read against a stronger tone at 1500 Hz, which holds the level control
// still: a lone tone would be brought to the engine's level whatever the filters did to it.
TEST(IqFrontEnd, PassBandIsFlatAndTheChannelEdgesFallAway) {
    constexpr double kReference = 0.01;
    constexpr double kProbe = 0.0003;  // -30 dB: the envelope stays nearly constant
    struct Probe {
        double audioHz;
        double lowestDb;
        double highestDb;
    };
    // The channel's shape, as the rest of the radio path takes it: flat to its edges, half-way
    // down in the middle of the transition, and a neighbour past it held down.
    const std::vector<Probe> probes = {{kChannelLowHz, -0.1, 0.1},
                                       {700.0, -0.1, 0.1},
                                       {2300.0, -0.1, 0.1},
                                       {kChannelHighHz, -0.1, 0.1},
                                       {kChannelHighHz + kChannelTransitionHz / 2, -9.0, -3.0},
                                       {kChannelHighHz + kChannelTransitionHz + 100,
                                        -std::numeric_limits<double>::infinity(), -40.0}};
    for (const RateCase& rateCase : kRates) {
        for (const Sideband sideband : {Sideband::kUpper, Sideband::kLower}) {
            if (sideband == Sideband::kLower && rateCase.rate != 240000.0) {
                continue;
            }
            const double sign = sideband == Sideband::kUpper ? 1.0 : -1.0;
            const IqTuning tuning{rateCase.rate, rateCase.offsetHz, sideband};
            for (const Probe& probe : probes) {
                const auto audio = run(tuning,
                                       tones(rateCase.rate,
                                             {{rateCase.offsetHz + sign * 1500.0, kReference},
                                              {rateCase.offsetHz + sign * probe.audioHz, kProbe}},
                                             kSettleSeconds + kMeasureSeconds),
                                       4096);
                const double reference = amplitudeAt(audio, 1500.0);
                const double responseDb =
                    decibels(amplitudeAt(audio, probe.audioHz) / reference * kReference / kProbe);
                const std::string where = std::to_string(rateCase.rate) + " " +
                                          std::to_string(sign) + " at " +
                                          std::to_string(probe.audioHz) + " Hz";
                EXPECT_GE(responseDb, probe.lowestDb) << where;
                EXPECT_LE(responseDb, probe.highestDb) << where;
                // The level control brings the envelope to the engine's level whatever came in.
                EXPECT_NEAR(decibels(reference / kTargetEnvelope), 0.0, 0.5) << where;
            }
        }
    }
}

// A click on the Radio window moves the channel within the span: the audio goes on without a
// gap and at the same level, as one station is left for another of the same strength, in
// either sideband.
TEST(IqFrontEnd, ARetuneMovesOnlyTheMixer) {
    constexpr double kRate = 240000.0;
    constexpr double kBefore = 20000.0;
    constexpr double kAfter = -30000.0;
    for (const Sideband after : {Sideband::kUpper, Sideband::kLower}) {
        const double sign = after == Sideband::kUpper ? 1.0 : -1.0;
        const auto iq =
            tones(kRate, {{kBefore + 1500.0, 0.01}, {kAfter + sign * 1000.0, 0.01}}, 1.0);
        IqFrontEnd frontEnd({kRate, kBefore, Sideband::kUpper});
        std::vector<std::int16_t> audio;
        const std::size_t half = iq.size() / 2;
        frontEnd.process(std::span(iq).first(half), audio);
        frontEnd.retune(kAfter, after);
        frontEnd.process(std::span(iq).subspan(half), audio);

        // Not a sample lost: as many as a front end that was never retuned gives.
        EXPECT_EQ(audio.size(), run({kRate, kBefore, Sideband::kUpper}, iq, half).size());
        // Level in 20 ms windows from the first settling on, across the retune.
        constexpr std::size_t kWindow = 160;
        std::vector<double> levels;
        for (std::size_t start = 2400; start + kWindow <= audio.size(); start += kWindow) {
            double power = 0.0;
            for (std::size_t n = start; n < start + kWindow; ++n) {
                power += static_cast<double>(audio[n]) * audio[n];
            }
            levels.push_back(std::sqrt(power / kWindow));
        }
        const double steady = levels.front();
        for (std::size_t i = 0; i < levels.size(); ++i) {
            EXPECT_NEAR(decibels(levels[i] / steady), 0.0, 3.0) << "window " << i;
        }
        // And the new station is what is heard.
        EXPECT_GT(amplitudeAt(audio, 1000.0), 10.0 * amplitudeAt(audio, 1500.0));
    }
    IqFrontEnd frontEnd({kRate, kBefore, Sideband::kUpper});
    EXPECT_THROW(frontEnd.retune(kRate, Sideband::kUpper), std::invalid_argument);
}

// A fade 15 dB deep is made up within a few decay times; a signal coming back is brought down
// within milliseconds.
TEST(IqFrontEnd, LevelControlMakesUpAFadeAndCatchesTheReturn) {
    const double rate = 48000.0;
    const double dial = 6000.0;
    IqFrontEnd frontEnd({rate, dial, Sideband::kUpper});
    std::vector<std::int16_t> audio;
    const double faded = 0.1 * std::pow(10.0, -15.0 / 20.0);
    for (const auto& [amplitude, seconds] :
         {std::pair{0.1, 1.0}, std::pair{faded, 3.0}, std::pair{0.1, 1.0}}) {
        frontEnd.process(tones(rate, {{dial + 1500.0, amplitude}}, seconds), audio);
    }
    // Peak of the audio over [from, from + length) seconds, in dB against the engine's level.
    const auto peakDb = [&audio](double from, double length) {
        int peak = 0;
        const auto first = static_cast<std::size_t>(from * 8000.0);
        for (std::size_t n = first; n < first + static_cast<std::size_t>(length * 8000.0); ++n) {
            peak = std::max(peak, std::abs(static_cast<int>(audio[n])));
        }
        return decibels(peak / kTargetEnvelope);
    };
    EXPECT_NEAR(peakDb(0.5, 0.5), 0.0, 0.5);
    // Just after the fade the audio is weaker; within two seconds it is back.
    EXPECT_LT(peakDb(1.05, 0.05), -10.0);
    EXPECT_NEAR(peakDb(3.0, 1.0), 0.0, 0.5);
    // The return: loud for a few milliseconds, at the engine's level after 20 ms.
    EXPECT_NEAR(peakDb(4.02, 0.1), 0.0, 0.5);
}

TEST(IqFrontEnd, NeighboursAndTheOtherSidebandAreRejected) {
    const double rate = 240000.0;
    const double dial = 20000.0;
    // A picture carrier at 1500 Hz, and 10 dB above it each unwanted signal in turn: the next
    // channel up and down, the other sideband, and the DC spike of the receiver.
    for (const double unwantedHz :
         {dial + 3300.0, dial + 4500.0, dial - 3300.0, dial - 1100.0, dial - 300.0, 0.0}) {
        const auto audio = run({rate, dial, Sideband::kUpper},
                               tones(rate, {{dial + 1500.0, 0.01}, {unwantedHz, 0.0316}},
                                     kSettleSeconds + kMeasureSeconds),
                               4096);
        const double wanted = amplitudeAt(audio, 1500.0);
        const double leak = amplitudeAt(audio, std::abs(unwantedHz - dial));
        EXPECT_LT(decibels(leak / wanted), -50.0) << unwantedHz;
    }
}

TEST(IqFrontEnd, BlocksOfAnySizeGiveTheSameAudio) {
    for (const RateCase& rateCase : {kRates[1], kRates[2], kRates[4]}) {
        const IqTuning tuning{rateCase.rate, rateCase.offsetHz, Sideband::kUpper};
        const auto iq = tones(rateCase.rate, {{rateCase.offsetHz + 1000.0, 0.1}}, 0.5);
        const auto whole = run(tuning, iq, iq.size());
        EXPECT_GT(whole.size(), 3900U);
        for (const std::size_t block : {1U, 7U, 1000U, 65536U}) {
            EXPECT_EQ(run(tuning, iq, block), whole) << rateCase.rate << " block " << block;
        }
    }
}

TEST(IqFrontEnd, AmRecoversTheModulation) {
    const double rate = 240000.0;
    const double dial = -12000.0;
    // A carrier with 50 % modulation at 1000 Hz: sidebands a quarter of the carrier.
    const auto audio =
        run({rate, dial, Sideband::kAm},
            tones(rate, {{dial, 0.1}, {dial + 1000.0, 0.025}, {dial - 1000.0, 0.025}},
                  kSettleSeconds + kMeasureSeconds),
            4096);
    EXPECT_NEAR(amplitudeAt(audio, 1000.0) / 16384.0, 0.5, 0.05);
}

TEST(IqFrontEnd, RefusesRatesAndOffsetsItCannotServe) {
    const std::vector<IqTuning> bad = {
        {0.0, 0.0, Sideband::kUpper},           {4000.0, 0.0, Sideband::kUpper},
        {std::nan(""), 0.0, Sideband::kUpper},  {30.0e6, 0.0, Sideband::kUpper},
        {240000.0, 119000.0, Sideband::kUpper}, {240000.0, std::nan(""), Sideband::kLower}};
    for (const IqTuning& tuning : bad) {
        EXPECT_THROW(IqFrontEnd{tuning}, std::invalid_argument) << tuning.inputRate;
    }
}

TEST(DecimationPlan, ReachesTheChannelRateExactly) {
    for (const double rate : {8000.0, 16000.0, 48000.0, 96000.0, 240000.0, 250000.0, 1024000.0,
                              1.0e6, 2048000.0, 2400000.0, 3.2e6, 16000.0 * 97}) {
        const DecimationPlan plan = planDecimation(rate);
        double product = 1.0;
        for (const int factor : plan.factors) {
            product *= factor;
        }
        EXPECT_NEAR(rate / product * plan.resampleRatio, kChannelRate, 1e-6) << rate;
        // The resampler only finishes the job: it never decimates by 2 or more.
        EXPECT_GT(plan.resampleRatio, 0.5) << rate;
    }
    EXPECT_EQ(planDecimation(2048000.0).factors, (std::vector<int>{8, 8, 2}));
    EXPECT_EQ(planDecimation(240000.0).resampleRatio, 1.0);
}

}  // namespace
}  // namespace tarnview
