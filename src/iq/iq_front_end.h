// SPDX-License-Identifier: GPL-3.0-or-later
// The radio's complex samples to the receiver's 8000 Hz audio: frequency shift, decimation in
// stages, the channel filter, sideband selection and level control.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "iq/channel_shape.h"

namespace tarnview {

struct IqTuning {
    double inputRate = 0;  // complex samples per second
    double offsetHz = 0;   // the dial frequency relative to the IQ centre frequency
    Sideband sideband = Sideband::kUpper;
};

// Input rates the front end takes, in complex samples per second.
inline constexpr double kLowestIqRate = 8000.0;
inline constexpr double kHighestIqRate = 20.0e6;

struct IqStages;

class IqFrontEnd {
  public:
    // Throws std::invalid_argument for a rate outside kLowestIqRate..kHighestIqRate or an
    // offset that puts the channel outside the band the samples cover.
    explicit IqFrontEnd(const IqTuning& tuning);
    ~IqFrontEnd();
    IqFrontEnd(IqFrontEnd&&) noexcept;
    IqFrontEnd& operator=(IqFrontEnd&&) noexcept;
    IqFrontEnd(const IqFrontEnd&) = delete;
    IqFrontEnd& operator=(const IqFrontEnd&) = delete;

    // Moves the channel to another offset (and sideband) of the same samples in place: only the
    // mixer moves, and what the filters and the level control hold goes on, so the audio has no
    // gap. Throws std::invalid_argument as the constructor does, and then changes nothing.
    void retune(double offsetHz, Sideband sideband);

    // Appends the 8000 Hz audio (16-bit, at the level the engine expects) for these samples;
    // blocks of any size join into one stream.
    void process(std::span<const std::complex<float>> samples, std::vector<std::int16_t>& audio);

  private:
    std::unique_ptr<IqStages> stages_;
};

}  // namespace tarnview
