// SPDX-License-Identifier: GPL-3.0-or-later
// A byte stream of IQ, raw or a two-channel WAV, to the receiver's audio: what a file, a pipe
// or a network stream of samples needs between its reads and the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "iq/iq_format.h"
#include "iq/iq_front_end.h"
#include "iq/iq_wav_header.h"

namespace tarnview {

// Input that cannot be decoded; what() is one line without the input's name.
class IqStreamError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct IqStreamSettings {
    std::optional<IqFormat> format;  // raw streams only; nothing: cu8
    std::optional<double> rate;      // raw streams only, which need it
    double offsetHz = 0.0;
    Sideband sideband = Sideband::kUpper;
};

class IqByteStream {
  public:
    explicit IqByteStream(const IqStreamSettings& settings);

    // Appends the audio these bytes complete. Throws IqStreamError when the stream's start
    // shows it cannot be decoded: a WAV header that is refused or contradicts the settings, a
    // raw stream without a rate, a rate the front end does not serve.
    void push(std::span<const std::byte> bytes, std::vector<std::int16_t>& audio);

    // Once the stream has ended: what was wrong with its content, in one line, or nothing.
    // A last sample cut short, floats that were no numbers, a WAV header that never ended, a
    // WAV file without samples.
    std::optional<std::string> endProblem() const;

    // Known once the first bytes have come (for a WAV file, its header).
    bool started() const { return frontEnd_.has_value(); }
    bool isWav() const { return wav_; }
    IqFormat format() const { return converter_ ? converter_->format() : IqFormat::kCu8; }
    double rate() const { return rate_; }

  private:
    void start();
    void begin(IqFormat format, double rate);

    IqStreamSettings settings_;
    IqWavParser layout_;
    std::uint64_t sampleBytes_ = 0;
    bool wav_ = false;
    double rate_ = 0.0;
    std::optional<IqConverter> converter_;
    std::optional<IqFrontEnd> frontEnd_;
    std::vector<std::complex<float>> samples_;
};

}  // namespace tarnview
