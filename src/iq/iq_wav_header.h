// SPDX-License-Identifier: GPL-3.0-or-later
// The header of a two-channel WAV file of IQ (I left, Q right), read from the first bytes of a
// file or a stream, so that a pipe can carry one too.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "iq/iq_format.h"

namespace tarnview {

struct IqWavHeader {
    enum class Status { kNotWav, kNeedMore, kReady, kRefused };
    Status status = Status::kNotWav;
    IqFormat format = IqFormat::kCs16;
    double rate = 0.0;
    std::size_t dataOffset = 0;  // the samples start here
    std::string problem;         // kRefused: why, in words
};

// A stream that does not open with "RIFF....WAVE" is raw IQ (kNotWav). 8-bit (unsigned), 16-bit
// and 32-bit float samples are taken; anything else, or other than two channels, is refused.
IqWavHeader readIqWavHeader(std::span<const std::byte> start);

// A header this long without its data chunk is no header a recorder writes.
inline constexpr std::size_t kLongestIqWavHeader = 65536;

}  // namespace tarnview
