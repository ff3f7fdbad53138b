// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/block_cutter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tarnview {
namespace {

// A ramp of samples as the bytes a capture device would deliver.
std::vector<char> rampBytes(std::size_t samples) {
    std::vector<char> bytes(2 * samples);
    for (std::size_t i = 0; i < samples; ++i) {
        // Sample 0 is -32768, sample 32768 is 0 and sample 65535 is 32767; then the ramp repeats.
        // Within one period each value thus tells its position, which exposes lost or swapped
        // samples.
        const auto value = static_cast<std::int16_t>(static_cast<int>(i % 65536) - 32768);
        std::memcpy(bytes.data() + 2 * i, &value, 2);
    }
    return bytes;
}

// Feeds the bytes in chunks of the given sizes (cycled) and collects what comes out.
std::vector<std::vector<std::int16_t>> cut(const std::vector<char>& bytes,
                                           const std::vector<std::size_t>& chunkSizes) {
    BlockCutter cutter;
    std::vector<std::vector<std::int16_t>> blocks;
    std::size_t offset = 0;
    // At least one chunk size must be above zero, or offset never advances and the loop does not
    // end.
    for (std::size_t k = 0; offset < bytes.size(); ++k) {
        const std::size_t size = std::min(chunkSizes[k % chunkSizes.size()], bytes.size() - offset);
        cutter.push(std::span(bytes).subspan(offset, size),
                    [&](std::span<const std::int16_t> block) {
                        // Copied, because the span views the cutter's own buffer, which the next
                        // block overwrites.
                        blocks.emplace_back(block.begin(), block.end());
                    });
        offset += size;
    }
    // Nothing is flushed, so a partial block at the end is missing from the result.
    return blocks;
}

TEST(BlockCutter, EmitsOnlyFullBlocksInOrderWhateverTheChunking) {
    // 5420 samples are 10840 bytes: five full blocks, with 600 bytes left pending.
    const std::size_t samples = 5 * kCaptureBlockSamples + 300;
    const auto bytes = rampBytes(samples);
    // In turn: exactly one block; single bytes; odd sizes that split samples; more than the whole
    // input, so one push emits all five blocks; and one byte short of a block, the missing byte,
    // then one byte too many.
    const std::vector<std::vector<std::size_t>> chunkings = {
        {kCaptureBlockBytes}, {1}, {3, 4093}, {16384}, {2047, 1, 2049}};
    for (const auto& chunking : chunkings) {
        const auto blocks = cut(bytes, chunking);
        // Fatal assertions here and on the block size keep the indexing below in range.
        ASSERT_EQ(blocks.size(), 5U) << "first chunk " << chunking.front();
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            ASSERT_EQ(blocks[b].size(), kCaptureBlockSamples);
            for (std::size_t i = 0; i < kCaptureBlockSamples; ++i) {
                const std::size_t n = b * kCaptureBlockSamples + i;
                ASSERT_EQ(blocks[b][i], static_cast<std::int16_t>(static_cast<int>(n) - 32768))
                    << "block " << b << " sample " << i << " first chunk " << chunking.front();
            }
        }
    }
}

TEST(BlockCutter, KeepsThePartialBlockForLater) {
    BlockCutter cutter;
    int emitted = 0;
    const auto bytes = rampBytes(kCaptureBlockSamples);
    const auto count = [&](std::span<const std::int16_t>) { ++emitted; };
    // 2047 bytes leave even the last sample half complete; the single byte pushed next completes
    // both sample and block.
    cutter.push(std::span(bytes).first(kCaptureBlockBytes - 1), count);
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(cutter.pendingBytes(), kCaptureBlockBytes - 1);
    cutter.push(std::span(bytes).last(1), count);
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(cutter.pendingBytes(), 0U);
    // An empty push must not emit the old block again or an empty one.
    cutter.push({}, count);
    EXPECT_EQ(emitted, 1);
}

}  // namespace
}  // namespace tarnview
