// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/iq_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace tarnview {
namespace {

// Checks the conversion of bytes to complex samples against values worked out by hand. Two helpers
// build the input, one from byte values and one from floats, and a shared table pairs each
// layout's bytes with the samples expected. One test converts every entry whole, another cuts it
// at all pairs of places and expects the same result. The rest cover a truncated last sample,
// non-finite floats, and the format names and sizes.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int value : values) {
        out.push_back(static_cast<std::byte>(value));
    }
    return out;
}

// Writes the lowest byte first by shifting, so the input is little-endian on any host.
std::vector<std::byte> floatBytes(std::initializer_list<float> values) {
    std::vector<std::byte> out;
    for (const float value : values) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            out.push_back(static_cast<std::byte>((bits >> shift) & 0xFFU));
        }
    }
    return out;
}

// One layout's input bytes and the samples they must give; each entry in the table holds two whole
// samples, so a cut can fall inside either or between them.
struct FormatCase {
    IqFormat format;
    std::vector<std::byte> input;
    std::vector<std::complex<float>> expected;
};

// Full scale, zero and the byte order of each layout.
const std::vector<FormatCase>& formatCases() {
    // Static, so the reference returned stays valid and the table is built only once. In the cs16
    // entry the bytes 00 80 mean -32768 and so -1.0; read in the wrong order they would be 128.
    static const std::vector<FormatCase> cases = {
        {IqFormat::kCu8,
         bytes({0, 255, 128, 127}),
         {{-1.0F, 1.0F}, {0.5F / 127.5F, -0.5F / 127.5F}}},
        {IqFormat::kCs8,
         bytes({0x80, 0x7F, 0, 0xFF}),
         {{-1.0F, 127.0F / 128.0F}, {0.0F, -1.0F / 128.0F}}},
        {IqFormat::kCs16,
         bytes({0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF}),
         {{-1.0F, 32767.0F / 32768.0F}, {1.0F / 32768.0F, -1.0F / 32768.0F}}},
        {IqFormat::kCf32, floatBytes({0.25F, -1.5F, 1e-3F, 0.0F}), {{0.25F, -1.5F}, {1e-3F, 0.0F}}},
    };
    return cases;
}

TEST(IqConverter, DecodesEachLayout) {
    for (const FormatCase& formatCase : formatCases()) {
        IqConverter converter(formatCase.format);
        std::vector<std::complex<float>> samples;
        converter.convert(formatCase.input, samples);
        // Exact comparison works because the expected values use the same divisions as the
        // decoder, and those by 128 and 32768 are exact in a float.
        EXPECT_EQ(samples, formatCase.expected) << iqFormatName(formatCase.format);
        EXPECT_EQ(converter.pendingBytes(), 0U);
    }
}

// A read may end inside a sample (a pipe hands over what it has); the next read completes it.
TEST(IqConverter, ReadsCutAnywhereGiveTheSameSamples) {
    for (const FormatCase& formatCase : formatCases()) {
        // Both bounds are inclusive and the second cut starts at the first, so empty pieces at the
        // start, middle and end are tried too. The 16 bytes of the cf32 entry give 153 pairs of
        // cuts.
        for (std::size_t cut = 0; cut <= formatCase.input.size(); ++cut) {
            for (std::size_t secondCut = cut; secondCut <= formatCase.input.size(); ++secondCut) {
                // A new converter for each pair, so that no pending bytes carry over from the last
                // one.
                IqConverter converter(formatCase.format);
                std::vector<std::complex<float>> samples;
                const std::span<const std::byte> all(formatCase.input);
                converter.convert(all.first(cut), samples);
                // This piece may begin and end inside the same sample: with cf32 cut at 2 and 5,
                // the pending count goes from 2 to 5 and no sample comes out until the third call.
                converter.convert(all.subspan(cut, secondCut - cut), samples);
                converter.convert(all.subspan(secondCut), samples);
                EXPECT_EQ(samples, formatCase.expected)
                    << iqFormatName(formatCase.format) << " cut at " << cut << ", " << secondCut;
            }
        }
    }
}

TEST(IqConverter, KeepsATruncatedLastSampleAsPending) {
    IqConverter converter(IqFormat::kCs16);
    std::vector<std::complex<float>> samples;
    // Seven bytes at 4 a sample: the first four make one sample and the other three wait.
    converter.convert(bytes({0, 0, 0, 0, 1, 2, 3}), samples);
    EXPECT_EQ(samples.size(), 1U);
    EXPECT_EQ(converter.pendingBytes(), 3U);
}

TEST(IqConverter, ReplacesNonFiniteFloatsAndCountsThem) {
    IqConverter converter(IqFormat::kCf32);
    std::vector<std::complex<float>> samples;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The NaN and both infinities make the count 3. The 0.5 beside the NaN must survive, and the
    // last pair shows that decoding goes on normally afterwards.
    converter.convert(floatBytes({nan, 0.5F, -inf, inf, 0.25F, -0.25F}), samples);
    const std::vector<std::complex<float>> expected = {{0.0F, 0.5F}, {0.0F, 0.0F}, {0.25F, -0.25F}};
    EXPECT_EQ(samples, expected);
    EXPECT_EQ(converter.nonFiniteValues(), 3U);
}

TEST(IqFormat, NamesAndSizes) {
    for (const auto& [name, format, size] :
         {std::tuple{"cu8", IqFormat::kCu8, 2U}, std::tuple{"cs8", IqFormat::kCs8, 2U},
          std::tuple{"cs16", IqFormat::kCs16, 4U}, std::tuple{"cf32", IqFormat::kCf32, 8U}}) {
        // Name to format and back are checked against the same row, so the two functions cannot
        // drift apart unnoticed.
        EXPECT_EQ(parseIqFormat(name), format);
        EXPECT_EQ(iqFormatName(format), name);
        EXPECT_EQ(bytesPerSample(format), size);
    }
    // Near misses: wrong case, a missing letter, an unknown width and a trailing space must all be
    // refused.
    for (const char* bad : {"", "CU8", "u8", "cf64", "cs16 "}) {
        EXPECT_FALSE(parseIqFormat(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace tarnview
