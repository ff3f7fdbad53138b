// SPDX-License-Identifier: GPL-3.0-or-later
// A radio's view of a single-sideband transmission: the sender's 8000 Hz audio made into IQ at
// a receiver's rate, at a chosen dial offset, with the impairments of a cheap receiver.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "iq/iq_format.h"
#include "iq/iq_front_end.h"

namespace tarnview {

class IqSynthesiser {
  public:
    // amplitude: the IQ envelope of a full-scale 16-bit audio sine, full scale 1.0. Throws
    // std::invalid_argument for a rate the filters cannot be made for.
    IqSynthesiser(double rate, double offsetHz, Sideband sideband, double amplitude);
    ~IqSynthesiser();
    IqSynthesiser(const IqSynthesiser&) = delete;
    IqSynthesiser& operator=(const IqSynthesiser&) = delete;

    // Adds the IQ of this audio into `iq`, growing it to the samples this call makes.
    void add(std::span<const std::int16_t> audio, std::vector<std::complex<float>>& iq);

  private:
    struct Stages;
    void destroy();

    std::unique_ptr<Stages> stages_;
};

struct ReceiverFlaws {
    std::complex<float> dc{};    // the spike at the centre frequency
    double gainImbalance = 0.0;  // I gains (1 + x/2), Q gains (1 - x/2)
    double noiseSigma = 0.0;     // per component, full scale 1.0
};

void addReceiverFlaws(std::vector<std::complex<float>>& iq, const ReceiverFlaws& flaws,
                      std::mt19937_64& random);

// The samples as a file or pipe of this layout carries them (cu8 rounded as a dongle's
// converter does, clipped at full scale).
std::vector<std::byte> iqBytes(std::span<const std::complex<float>> iq, IqFormat format);

}  // namespace tarnview
