// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/iq_byte_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace tarnview {
namespace {

void put(std::vector<std::byte>& bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFFU));
    }
}

void tag(std::vector<std::byte>& bytes, const char* text) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::byte>(text[i]));
    }
}

// A tone a quarter second long at 48000 samples a second, as 32-bit floats.
std::vector<std::byte> floatSamples() {
    std::vector<std::byte> bytes;
    for (int n = 0; n < 12000; ++n) {
        const std::complex<float> sample =
            std::polar(0.1F, static_cast<float>(2.0 * std::numbers::pi * 1500.0 * n / 48000.0));
        for (const float value : {sample.real(), sample.imag()}) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            put(bytes, bits, 4);
        }
    }
    return bytes;
}

// What recorders write besides the samples: an extensible format chunk (float in its
// sub-format) and a LIST chunk of odd length, padded, before the data.
std::vector<std::byte> extensibleWav(const std::vector<std::byte>& samples) {
    std::vector<std::byte> bytes;
    tag(bytes, "RIFF");
    put(bytes, 0xFFFFFFFFU, 4);  // a pipe's writer cannot know the length
    tag(bytes, "WAVE");
    tag(bytes, "fmt ");
    put(bytes, 40, 4);
    put(bytes, 0xFFFE, 2);
    put(bytes, 2, 2);
    put(bytes, 48000, 4);
    put(bytes, 48000 * 8, 4);
    put(bytes, 8, 2);
    put(bytes, 32, 2);
    put(bytes, 22, 2);
    put(bytes, 32, 2);
    put(bytes, 3, 4);
    put(bytes, 3, 2);  // the sub-format's leading tag: float
    for (int i = 0; i < 14; ++i) {
        bytes.push_back(std::byte{0});
    }
    tag(bytes, "LIST");
    put(bytes, 3, 4);
    put(bytes, 0x414243, 3);
    bytes.push_back(std::byte{0});
    tag(bytes, "data");
    put(bytes, 0xFFFFFFFFU, 4);
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    return bytes;
}

std::vector<std::int16_t> decodeInPieces(const IqStreamSettings& settings,
                                         const std::vector<std::byte>& bytes, std::size_t piece) {
    IqByteStream stream(settings);
    std::vector<std::int16_t> audio;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        stream.push(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)), audio);
    }
    EXPECT_FALSE(stream.endProblem().has_value()) << *stream.endProblem();
    return audio;
}

// Finite floats at the type's limit overflow the filters' sums to infinity and NaN, which would
// stay in the level control for good; the tone after them must still come through once the
// level control has come down from them (its slow decay takes seconds from such a peak).
TEST(IqByteStream, FloatsAtTheirLimitDoNotSilenceWhatFollows) {
    std::vector<std::byte> bytes;
    for (int n = 0; n < 4000; ++n) {
        const float value =
            n % 2 == 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        put(bytes, bits, 4);
    }
    const std::vector<std::byte> tone = floatSamples();
    for (int quarterSeconds = 0; quarterSeconds < 60; ++quarterSeconds) {
        bytes.insert(bytes.end(), tone.begin(), tone.end());
    }
    const std::vector<std::int16_t> audio =
        decodeInPieces({.format = IqFormat::kCf32, .rate = 48000.0}, bytes, 4096);
    ASSERT_GT(audio.size(), 1000U);
    double energy = 0.0;
    for (std::size_t n = audio.size() - 500; n < audio.size(); ++n) {
        energy += static_cast<double>(audio[n]) * audio[n];
    }
    EXPECT_GT(std::sqrt(energy / 500.0), 1000.0);
}

TEST(IqByteStream, AWavHeaderArrivingByteByByteGivesTheSameAudioAsTheRawSamples) {
    const std::vector<std::byte> samples = floatSamples();
    const std::vector<std::int16_t> raw = decodeInPieces(
        {.format = IqFormat::kCf32, .rate = 48000.0, .offsetHz = 0.0}, samples, samples.size());
    ASSERT_EQ(raw.size(), 2000U);
    const std::vector<std::byte> wav = extensibleWav(samples);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{13}, wav.size()}) {
        EXPECT_EQ(decodeInPieces({}, wav, piece), raw) << "pieces of " << piece;
    }
    IqByteStream stream({});
    std::vector<std::int16_t> audio;
    stream.push(wav, audio);
    EXPECT_TRUE(stream.isWav());
    EXPECT_EQ(stream.format(), IqFormat::kCf32);
    EXPECT_EQ(stream.rate(), 48000.0);
}

// Raw cu8 may open with the bytes of "RIFF" by chance; what follows decides.
TEST(IqByteStream, RawBytesThatBeginLikeAHeaderStayRaw) {
    std::vector<std::byte> bytes;
    tag(bytes, "RIFF");
    put(bytes, 0, 4);
    tag(bytes, "WAVX");
    bytes.resize(4000, std::byte{128});
    IqByteStream stream({.format = IqFormat::kCu8, .rate = 8000.0});
    std::vector<std::int16_t> audio;
    stream.push(std::span(bytes).first(5), audio);
    EXPECT_FALSE(stream.started());
    stream.push(std::span(bytes).subspan(5), audio);
    EXPECT_TRUE(stream.started());
    EXPECT_FALSE(stream.isWav());
    EXPECT_EQ(audio.size(), 2000U);
}

TEST(IqByteStream, AHeaderCutShortIsToldAtTheEnd) {
    const std::vector<std::byte> wav = extensibleWav({});
    IqByteStream stream({});
    std::vector<std::int16_t> audio;
    stream.push(std::span(wav).first(30), audio);
    ASSERT_TRUE(stream.endProblem().has_value());
    EXPECT_EQ(*stream.endProblem(), "the WAV header ends before its samples begin");
}

}  // namespace
}  // namespace tarnview
