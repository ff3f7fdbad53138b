// SPDX-License-Identifier: GPL-3.0-or-later
// Raw input at any rate must give the receiver exactly what the same samples give as a file.
#include "audio_files/raw_rate_converter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_files/audio_file.h"

namespace tarnview {
namespace {

// The peak of 12000 stays well inside 16 bits, so clipping plays no part in the comparison.
std::vector<std::int16_t> tone(int rate, double hz, std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(
            std::lround(12000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate)));
    }
    return samples;
}

// A 16-bit mono WAV at any rate, written without our 8000 Hz writer.
std::string writeWav(const std::vector<std::int16_t>& samples, int rate) {
    char name[] = "/tmp/raw_rate_XXXXXX";
    const int descriptor = ::mkstemp(name);
    EXPECT_GE(descriptor, 0);
    std::vector<std::uint8_t> bytes;
    // Appends the low `size` bytes of the value, lowest first, as WAV requires: put(0x1234, 2)
    // adds 0x34, then 0x12.
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    const auto dataBytes = static_cast<std::uint32_t>(2 * samples.size());
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own field and the four letters before it: 36 header bytes
    // follow, then the data. 24017 samples make 48034 data bytes and a size of 48070.
    put(36 + dataBytes, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format chunk: 16 bytes long, PCM, one channel, the rate, bytes per second, bytes per
    // sample frame and bits per sample.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(2 * rate), 4);
    put(2, 2);
    put(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    for (const std::int16_t sample : samples) {
        // Going through the unsigned type keeps the two's complement bits, so -2 is stored as
        // 0xFE, 0xFF.
        put(static_cast<std::uint16_t>(sample), 2);
    }
    EXPECT_EQ(::write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(descriptor);
    // The file stays on disk, and the caller must unlink it.
    return name;
}

// Both ways of converting, pushing and pulling, are compared sample for sample with the file
// reader's result. 8000 Hz covers the pass-through and the other rates the resampler.
TEST(RawRateConverter, GivesExactlyWhatTheSameSamplesGiveAsAFile) {
    // Pushed in uneven pieces, as datagrams and pipes deliver them.
    for (const int rate : {8000, 11025, 48000, 192000}) {
        // Three seconds and 17 samples, so that the input ends in a partial chunk: at 8000 Hz,
        // 24017 samples are five chunks of 4096 and 3537 more.
        const auto raw = tone(rate, 1234.5, static_cast<std::size_t>(rate) * 3 + 17);
        const std::string path = writeWav(raw, rate);
        const std::vector<std::int16_t> fromFile = readWholeAudioFile(path);
        ::unlink(path.c_str());

        RawRateConverter converter(rate);
        std::vector<std::int16_t> converted;
        const auto keep = [&](std::span<const std::int16_t> piece) {
            converted.insert(converted.end(), piece.begin(), piece.end());
        };
        std::span<const std::int16_t> rest(raw);
        for (std::size_t k = 0; !rest.empty(); ++k) {
            // Sizes run 1, 998, 1995 and on to 8974, then wrap to 971, so pieces fall both below
            // and above the converter's 4096-sample chunk. The added 1 keeps a piece from being
            // empty.
            const std::size_t size = std::min(rest.size(), std::size_t{1} + (k * 997) % 9000);
            converter.push(rest.first(size), keep);
            rest = rest.subspan(size);
        }
        converter.finish(keep);
        // Stops here on a length mismatch, before whole vectors are compared.
        ASSERT_EQ(converted.size(), fromFile.size()) << rate << " Hz";
        EXPECT_EQ(converted, fromFile) << rate << " Hz";

        std::size_t offset = 0;
        RawRateReader reader(
            [&](std::span<std::int16_t> out) {
                // Once offset reaches the end, this gives 0, which the reader takes as the end of
                // the stream.
                const std::size_t count = std::min<std::size_t>(out.size(), raw.size() - offset);
                std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
                offset += count;
                return count;
            },
            rate);
        std::vector<std::int16_t> pulled;
        std::vector<std::int16_t> block(1024);
        for (std::size_t got = reader.read(block); got > 0; got = reader.read(block)) {
            pulled.insert(pulled.end(), block.begin(),
                          block.begin() + static_cast<std::ptrdiff_t>(got));
            // Only the end may shorten a read, so one more must give nothing. A length that is an
            // exact multiple of 1024 ends the loop through its own condition instead.
            if (got < block.size()) {
                EXPECT_EQ(reader.read(block), 0U) << "a short read is the end";
                break;
            }
        }
        EXPECT_EQ(pulled, fromFile) << rate << " Hz";
    }
}

TEST(RawRateConverter, RefusesRatesNoAudioHas) {
    // 4999 and 768001 lie just outside the two bounds.
    for (const long long rate : {0LL, -8000LL, 4999LL, 768001LL, 1000000000LL}) {
        EXPECT_NE(rawRateProblem(rate).find("unsupported sample rate " + std::to_string(rate)),
                  std::string::npos);
        // The constructor takes an int, so only moderate rates are narrowed for it. 1000000000 is
        // tried on rawRateProblem alone.
        if (rate > -100000 && rate < 100000000) {
            EXPECT_THROW(RawRateConverter{static_cast<int>(rate)}, std::invalid_argument);
        }
    }
    // The bounds themselves are usable, and an empty text says so.
    EXPECT_EQ(rawRateProblem(5000), "");
    EXPECT_EQ(rawRateProblem(768000), "");
}

}  // namespace
}  // namespace tarnview
