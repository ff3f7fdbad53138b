// SPDX-License-Identifier: GPL-3.0-or-later
// A source fed by live capture as it arrives: bytes cut into the receiver's blocks, and the
// input that went missing on the way counted against the time since capture started.
#pragma once

#include <QElapsedTimer>
#include <cstdint>
#include <span>

#include "sources/block_cutter.h"
#include "sources/lost_input_counter.h"
#include "sources/sample_source.h"

namespace tarnview {

// Eight buffers of 2048 bytes: 1.024 s of audio may wait while the receiving thread is busy.
inline constexpr int kCaptureBufferBytes = 8 * 2048;
// The sound server hands the buffer over whole, so delivery latency moves by up to a buffer
// (1.024 s) without anything lost; only more than one and a half buffers missing counts.
inline constexpr std::int64_t kLostInputToleranceSamples = 3 * kCaptureBufferBytes / 4;
inline constexpr std::int64_t kLostInputWindowMicroseconds = 4'000'000;

class LiveCapture : public SampleSource {
  public:
    using SampleSource::SampleSource;

  protected:
    // Arrival times count from here.
    void startClock() { clock_.start(); }
    // Bytes as captured, however split: a new loss is told first, then every block they fill
    // is delivered.
    void takeCaptured(std::span<const char> bytes);

  private:
    BlockCutter cutter_;
    QElapsedTimer clock_;
    LostInputCounter lostInput_{kLostInputToleranceSamples, kLostInputWindowMicroseconds};
};

}  // namespace tarnview
