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

// A plain two-channel 16-bit WAV of IQ at 48000 samples a second: the RIFF header, `before`,
// the format chunk, `between`, the data chunk's header saying `dataSize`, the samples, `after`.
struct WavLayout {
    std::vector<std::byte> before{};
    std::vector<std::byte> between{};
    std::uint32_t dataSize = 0;
    std::vector<std::byte> after{};
};

std::vector<std::byte> chunk(const char* name, std::size_t size) {
    std::vector<std::byte> bytes;
    tag(bytes, name);
    put(bytes, size, 4);
    bytes.resize(bytes.size() + size + size % 2, std::byte{0x5A});
    return bytes;
}

std::vector<std::byte> cs16Wav(const WavLayout& layout, const std::vector<std::byte>& samples) {
    std::vector<std::byte> bytes;
    tag(bytes, "RIFF");
    put(bytes, 0, 4);
    tag(bytes, "WAVE");
    bytes.insert(bytes.end(), layout.before.begin(), layout.before.end());
    tag(bytes, "fmt ");
    put(bytes, 16, 4);
    put(bytes, 1, 2);
    put(bytes, 2, 2);
    put(bytes, 48000, 4);
    put(bytes, 48000 * 4, 4);
    put(bytes, 4, 2);
    put(bytes, 16, 2);
    bytes.insert(bytes.end(), layout.between.begin(), layout.between.end());
    tag(bytes, "data");
    put(bytes, layout.dataSize, 4);
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    bytes.insert(bytes.end(), layout.after.begin(), layout.after.end());
    return bytes;
}

// A chunk after the samples was read as samples and failed the run; a long chunk before them
// was refused although any is allowed. Every layout gives the audio of its samples alone,
// whatever pieces the bytes come in.
TEST(IqByteStream, WavChunksAreFollowedByTheirSizes) {
    std::vector<std::byte> samples;
    for (int n = 0; n < 12000; ++n) {
        const std::complex<float> sample =
            std::polar(8000.0F, static_cast<float>(2.0 * std::numbers::pi * 1500.0 * n / 48000.0));
        put(samples, static_cast<std::uint16_t>(std::lround(sample.real())), 2);
        put(samples, static_cast<std::uint16_t>(std::lround(sample.imag())), 2);
    }
    const auto size = static_cast<std::uint32_t>(samples.size());
    const std::vector<std::int16_t> raw =
        decodeInPieces({.format = IqFormat::kCs16, .rate = 48000.0}, samples, samples.size());
    ASSERT_EQ(raw.size(), 2000U);
    struct Case {
        const char* what;
        WavLayout layout;
    };
    const Case cases[] = {
        {"plain", {.dataSize = size}},
        {"a list of tags after the samples", {.dataSize = size, .after = chunk("LIST", 31)}},
        {"a megabyte of junk before the format",
         {.before = chunk("JUNK", 1 << 20), .dataSize = size}},
        {"odd chunks between, padded", {.between = chunk("bext", 3), .dataSize = size}},
        {"a pipe's unknown length", {.dataSize = 0xFFFFFFFFU}},
        {"a length of 0, as some pipes' writers give", {.dataSize = 0}},
    };
    for (const Case& c : cases) {
        const std::vector<std::byte> wav = cs16Wav(c.layout, samples);
        for (const std::size_t piece : {std::size_t{7}, std::size_t{4093}, wav.size()}) {
            EXPECT_EQ(decodeInPieces({}, wav, piece), raw) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(IqByteStream, AWavFileWithoutSamplesIsToldAtTheEnd) {
    struct Case {
        const char* what;
        std::vector<std::byte> bytes;
        const char* problem;
    };
    const std::vector<std::byte> empty = cs16Wav({.dataSize = 0}, {});
    const Case cases[] = {
        {"an empty data chunk", empty, "the WAV file holds no samples"},
        {"the header cut in a chunk before the samples",
         std::vector<std::byte>(empty.begin(), empty.begin() + 30),
         "the WAV header ends before its samples begin"},
    };
    for (const Case& c : cases) {
        IqByteStream stream({});
        std::vector<std::int16_t> audio;
        stream.push(c.bytes, audio);
        ASSERT_TRUE(stream.endProblem().has_value()) << c.what;
        EXPECT_EQ(*stream.endProblem(), c.problem) << c.what;
        EXPECT_TRUE(audio.empty()) << c.what;
    }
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
