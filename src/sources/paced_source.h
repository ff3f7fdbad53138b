// SPDX-License-Identifier: GPL-3.0-or-later
// Plays prepared audio at the capture's pace: one 1024-sample block every 128 ms.
#pragma once

#include <QTimer>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "audio_files/audio_file.h"
#include "sources/block_cutter.h"
#include "sources/sample_source.h"

namespace tarnview {

inline constexpr int kCaptureBlockMilliseconds = 128;

class PacedSource : public SampleSource {
    Q_OBJECT

  public:
    // Fills the span with the next samples and returns how many it wrote; fewer than asked
    // means the audio has ended. An exception it throws ends the audio with failed(what()).
    using Reader = std::function<std::size_t(std::span<std::int16_t>)>;

    explicit PacedSource(Reader reader, QObject* parent = nullptr);

    bool start() override;
    // The audio has ended and every block of it has been delivered.
    bool ended() const override { return finished_; }

  private:
    void deliverNextBlock();

    Reader reader_;
    QTimer timer_;
    std::array<std::int16_t, kCaptureBlockSamples> block_{};
    bool finished_ = false;
};

// A reader that plays an audio file's samples as they come, once.
PacedSource::Reader fileReader(std::shared_ptr<AudioFileReader> file);

// A reader that plays the samples over and over, for a transmission that never ends.
PacedSource::Reader loopingReader(std::span<const std::int16_t> samples);

}  // namespace tarnview
