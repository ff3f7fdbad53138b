// SPDX-License-Identifier: GPL-3.0-or-later
// The power spectrum of a radio's whole span, for drawing: the blocks given since the last look
// averaged into one row of bins, lowest frequency first.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace tarnview {

class SpanSpectrum {
  public:
    // `bins` >= 2: the transform size, and the number of values a row holds.
    explicit SpanSpectrum(std::size_t bins);
    ~SpanSpectrum();
    SpanSpectrum(const SpanSpectrum&) = delete;
    SpanSpectrum& operator=(const SpanSpectrum&) = delete;

    void add(std::span<const std::complex<float>> samples);
    // The mean power in dB of each bin over what came since the last row; bin bins()/2 is the
    // centre frequency, and bin i lies (i - bins()/2) * rate / bins() from it. False, with
    // `powerDb` left as it was, until a whole transform's worth has come.
    bool takeRow(std::vector<float>& powerDb);
    // Forgets what came so far: a retuned source's old samples would smear the next row.
    void reset();
    std::size_t bins() const { return bins_; }

  private:
    struct Periodogram;
    struct Destroy {
        void operator()(Periodogram* periodogram) const;
    };
    std::size_t bins_;
    std::unique_ptr<Periodogram, Destroy> periodogram_;
};

// The frequency of `bin` relative to the centre, in Hz, for a span sampled at `rate`.
double binOffsetHz(std::size_t bin, std::size_t bins, double rate);

}  // namespace tarnview
