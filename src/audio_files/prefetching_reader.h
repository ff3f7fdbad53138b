// SPDX-License-Identifier: GPL-3.0-or-later
// Reads and resamples an audio file on a second thread while the receiver decodes, so a file
// decodes in about the time of the slower of the two instead of their sum.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "audio_files/audio_file.h"

namespace tarnview {

class PrefetchingReader {
  public:
    // Takes over an opened reader; its errors while reading come out of read().
    explicit PrefetchingReader(AudioFileReader& reader);
    ~PrefetchingReader();
    PrefetchingReader(const PrefetchingReader&) = delete;
    PrefetchingReader& operator=(const PrefetchingReader&) = delete;

    // As AudioFileReader::read: fills as much of out as the stream allows, 0 at the end, and
    // throws what the reader threw, in stream order.
    std::size_t read(std::span<std::int16_t> out);

  private:
    static constexpr std::size_t kChunkSamples = 16384;
    static constexpr std::size_t kChunks = 8;  // bounded memory whatever the file's length

    struct Chunk {
        std::vector<std::int16_t> samples = std::vector<std::int16_t>(kChunkSamples);
        std::size_t count = 0;
        bool last = false;  // the stream ended (or failed) after this chunk
        std::exception_ptr error;
    };

    void produce();

    AudioFileReader& reader_;
    std::array<Chunk, kChunks> chunks_;
    std::size_t filled_ = 0;      // chunks ready to read
    std::size_t readIndex_ = 0;   // chunk being read by the consumer
    std::size_t writeIndex_ = 0;  // chunk being filled by the producer
    std::size_t readOffset_ = 0;  // samples of the current chunk already handed out
    bool ended_ = false;          // the consumer has seen the last chunk
    std::exception_ptr pendingError_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread producer_;
};

}  // namespace tarnview
