// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of a two-channel WAV file of IQ (I left, Q right), read from its bytes as they
// arrive, so that a pipe can carry one too. The chunks are followed by their sizes: any chunk
// before the samples is passed over however long it is, and the bytes after the data chunk
// (a list of tags, a cue) are never taken for samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "iq/iq_format.h"

namespace tarnview {

class IqWavParser {
  public:
    enum class State {
        kUndecided,  // fewer bytes than "RIFF....WAVE" have come, all of them matching it
        kRaw,        // not a WAV file: every byte is a sample byte
        kHeader,     // a WAV file, its samples not begun
        kSamples,    // in the data chunk
        kDone,       // past the data chunk: what follows is not samples
        kRefused,    // a WAV file that cannot be IQ; problem() says why
    };
    using SampleBytes = std::function<void(std::span<const std::byte>)>;

    // Takes the next bytes of the stream and hands the sample bytes among them to `samples`,
    // in order. Once refused it takes nothing more.
    void push(std::span<const std::byte> bytes, const SampleBytes& samples);

    State state() const { return state_; }
    // Known once the state is kSamples.
    IqFormat format() const { return format_; }
    double rate() const { return rate_; }
    const std::string& problem() const { return problem_; }

  private:
    void refuse(std::string problem);
    void chunkHeaderRead();
    void formatRead();

    State state_ = State::kUndecided;
    std::vector<std::byte> pending_;  // the RIFF header, a chunk's header or its format body
    std::size_t wanted_ = 0;          // bytes pending_ needs before it is read
    std::uint64_t skip_ = 0;          // bytes of a chunk passed over, still to come
    std::uint64_t dataLeft_ = 0;      // sample bytes of the data chunk still to come
    bool toTheEnd_ = false;           // a data chunk of unknown length, as a pipe's writer gives
    bool inFormat_ = false;           // pending_ holds the format chunk's body
    bool formatSeen_ = false;
    IqFormat format_ = IqFormat::kCs16;
    double rate_ = 0.0;
    std::string problem_;
};

}  // namespace tarnview
