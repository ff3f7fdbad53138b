// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_files/prefetching_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnview {
namespace {

// Checks that PrefetchingReader delivers a file's samples unchanged and in order, and that it can
// be destroyed in mid-stream. Both tests read a WAV file of 300001 samples, written before each
// test and removed after it. That is 18 full chunks and one of 5089 samples, against a ring of 8.
class PrefetchingReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = (std::filesystem::temp_directory_path() /
                 ("tarnview-prefetch-" + std::to_string(::getpid()) + ".wav"))
                    .string();
        // Longer than the whole ring of chunks, so the producer waits for the consumer.
        samples_.resize(300001);
        for (std::size_t n = 0; n < samples_.size(); ++n) {
            samples_[n] = static_cast<std::int16_t>((n * 7919) % 65536 - 32768);
        }
        writeWavFile(file_, samples_);
    }
    void TearDown() override { std::filesystem::remove(file_); }

    std::string file_;
    std::vector<std::int16_t> samples_;
};

TEST_F(PrefetchingReaderTest, HandsOutTheStreamUnchangedInAnyBlockSize) {
    // The sizes cover blocks smaller than a chunk, exactly one chunk, and, with 70000, more than
    // four chunks in one call.
    for (const std::size_t blockSize : {1UL, 1000UL, 1024UL, 16384UL, 70000UL}) {
        AudioFileReader reader(file_);
        PrefetchingReader prefetching(reader);
        std::vector<std::int16_t> all;
        std::vector<std::int16_t> block(blockSize);
        for (std::size_t got = prefetching.read(block); got > 0; got = prefetching.read(block)) {
            all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
        }
        EXPECT_EQ(all, samples_) << blockSize;
        // The end is lasting: another read returns 0 again instead of waiting for a producer that
        // has gone.
        EXPECT_EQ(prefetching.read(block), 0U);
    }
}

TEST_F(PrefetchingReaderTest, StopsCleanlyWhenTheConsumerGivesUpEarly) {
    AudioFileReader reader(file_);
    {
        // The inner scope destroys the prefetcher while most of the file is unread. If its
        // destructor failed to wake the producer, the test would hang here.
        PrefetchingReader prefetching(reader);
        std::vector<std::int16_t> block(10);
        ASSERT_EQ(prefetching.read(block), 10U);
        EXPECT_EQ(block[9], samples_[9]);
    }  // the producer is waiting for room in a full ring here
    SUCCEED();
}

}  // namespace
}  // namespace tarnview
