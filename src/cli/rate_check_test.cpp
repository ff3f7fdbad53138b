// SPDX-License-Identifier: GPL-3.0-or-later
// Raw input at a wrong rate is named with the likely one; at the right rate, or with nothing
// to receive, nothing is said.
#include "cli/rate_check.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <optional>
#include <random>
#include <span>
#include <vector>

#include "core/constants.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview::cli {
namespace {

// Our transmission of the test card, as audio at `rate`.
std::vector<std::int16_t> transmission(int frames, int rate) {
    Transmitter transmitter({.firstPacket = 3, .levelDbfs = -6.0, .alignForEqualiser = false});
    const Canvas picture = *builtInPicture("card");
    std::vector<std::int16_t> audio(static_cast<std::size_t>(frames) * kPacketsPerFrame *
                                    kSamplesPerPacket);
    for (std::size_t at = 0; at < audio.size(); at += kSamplesPerPacket) {
        transmitter.writePacket(picture, std::span<std::int16_t, kSamplesPerPacket>(
                                             audio.data() + at, kSamplesPerPacket));
    }
    if (rate == kSampleRate) {
        return audio;
    }
    std::vector<std::int16_t> resampled(audio.size() * static_cast<std::size_t>(rate) /
                                        kSampleRate);
    std::size_t made = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    EXPECT_EQ(soxr_oneshot(kSampleRate, rate, 1, audio.data(), audio.size(), nullptr,
                           resampled.data(), resampled.size(), &made, &io, nullptr, nullptr),
              nullptr);
    resampled.resize(made);
    return resampled;
}

// What the check says of these samples fed in blocks as a source delivers them, then ended.
std::optional<int> verdict(std::span<const std::int16_t> raw, int assumedRate) {
    RateCheck check(assumedRate);
    constexpr std::size_t kBlock = 1000;
    std::optional<int> said;
    while (!raw.empty()) {
        const std::size_t step = std::min(raw.size(), kBlock);
        if (const std::optional<int> now = check.take(raw.first(step))) {
            EXPECT_FALSE(said) << "said twice";
            said = now;
        }
        raw = raw.subspan(step);
    }
    if (const std::optional<int> atEnd = check.finish()) {
        EXPECT_FALSE(said) << "said twice";
        said = atEnd;
    }
    return said;
}

TEST(RateCheck, NamesTheRateAtWhichTheTrainingAgrees) {
    struct Case {
        int trueRate;
        int givenRate;
        int frames;
        std::optional<int> said;
    };
    const Case cases[] = {
        {48000, 8000, 2, 48000},   // an SDR program's audio taken as the default
        {8000, 48000, 2, 8000},    // our own 8 kHz audio given a sound card's rate
        {44100, 48000, 2, 44100},  // close rates: 9 % off is far beyond any clock error
        {48000, 8000, 1, 48000},   // ended before three frames: judged on what came
        {8000, 8000, 2, std::nullopt}, {48000, 48000, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.trueRate) + " Hz given as " + std::to_string(c.givenRate));
        EXPECT_EQ(verdict(transmission(c.frames, c.trueRate), c.givenRate), c.said);
    }
}

TEST(RateCheck, SaysNothingOfNoiseOrSilence) {
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0F, 3000.0F);
    std::vector<std::int16_t> noise(static_cast<std::size_t>(30 * 48000));
    for (std::int16_t& sample : noise) {
        sample = static_cast<std::int16_t>(normal(random));
    }
    EXPECT_EQ(verdict(noise, 48000), std::nullopt);
    EXPECT_EQ(verdict(std::vector<std::int16_t>(80000), 8000), std::nullopt);
}

}  // namespace
}  // namespace tarnview::cli
