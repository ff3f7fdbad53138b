// SPDX-License-Identifier: GPL-3.0-or-later
// IQ piped into standard input by a radio's recording tool (rtl_sdr -, and the like), turned
// into the receiver's 8000 Hz blocks as the bytes arrive: the radio sets the pace.
#pragma once

#include <QSocketNotifier>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iq/iq_byte_stream.h"
#include "sources/block_cutter.h"
#include "sources/sample_source.h"

namespace tarnview {

class IqStreamSource : public SampleSource {
  public:
    explicit IqStreamSource(const IqStreamSettings& settings);

    bool start() override;
    // The writer closed the stream; everything it sent has been delivered.
    bool ended() const override { return ended_; }
    // Once ended: what was wrong with the content (a last sample cut short, bad floats).
    std::optional<std::string> endProblem() const { return stream_.endProblem(); }

  private:
    void readAvailable();
    void takeAudio();

    IqByteStream stream_;
    BlockCutter cutter_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::byte> bytes_;
    std::vector<std::int16_t> audio_;
    bool ended_ = false;
};

}  // namespace tarnview
