// SPDX-License-Identifier: GPL-3.0-or-later
// Raw signed 16-bit little-endian mono samples on standard input, as radio programs pipe them,
// at any rate, delivered as the receiver's 8000 Hz blocks of 1024 as they arrive.
#pragma once

#include <QSocketNotifier>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio_files/raw_rate_converter.h"
#include "sources/block_cutter.h"
#include "sources/sample_source.h"

namespace tarnview {

class StandardInputSource : public SampleSource {
  public:
    // Throws std::invalid_argument for a rate rawRateProblem() refuses.
    explicit StandardInputSource(int inputRate);

    bool start() override;
    // The writer closed the stream; everything it sent has been delivered.
    bool ended() const override { return ended_; }
    std::int64_t bytesRead() const { return bytesRead_; }
    // Sees the raw samples, at the input rate, before they are converted.
    void setRawTap(BlockSink tap) { rawTap_ = std::move(tap); }

  private:
    void readAvailable();
    void takeSamples(std::span<const std::int16_t> samples);

    RawRateConverter converter_;
    BlockSink rawTap_;
    BlockCutter cutter_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<unsigned char> bytes_;
    std::vector<std::int16_t> samples_;
    int carriedByte_ = -1;  // the first half of a sample split between two reads
    std::int64_t bytesRead_ = 0;
    bool ended_ = false;
};

}  // namespace tarnview
