// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/span_spectrum.h"

#include <complex>
#include <stdexcept>

// liquid-dsp takes std::complex<float> for its complex type once <complex> came first.
#include <liquid/liquid.h>

namespace tarnview {

struct SpanSpectrum::Periodogram {
    spgramcf transforms;
};

void SpanSpectrum::Destroy::operator()(Periodogram* periodogram) const {
    spgramcf_destroy(periodogram->transforms);
    delete periodogram;
}

SpanSpectrum::SpanSpectrum(std::size_t bins) : bins_(bins) {
    if (bins < 2) {
        throw std::invalid_argument("a spectrum needs at least two bins");
    }
    const auto size = static_cast<unsigned>(bins);
    // Transforms side by side, not overlapping: a span of millions of samples a second is
    // drawn a few dozen times a second, and every sample counts once towards the mean.
    spgramcf transforms = spgramcf_create(size, LIQUID_WINDOW_HANN, size, size);
    if (transforms == nullptr) {
        throw std::invalid_argument("the spectrum's transform could not be made");
    }
    periodogram_.reset(new Periodogram{transforms});
    // A plain mean of every transform since the last row.
    spgramcf_set_alpha(transforms, -1);
}

SpanSpectrum::~SpanSpectrum() = default;

void SpanSpectrum::add(std::span<const std::complex<float>> samples) {
    // liquid-dsp reads the samples only, but declares them writable.
    spgramcf_write(periodogram_->transforms, const_cast<std::complex<float>*>(samples.data()),
                   static_cast<unsigned>(samples.size()));
}

bool SpanSpectrum::takeRow(std::vector<float>& powerDb) {
    if (spgramcf_get_num_transforms(periodogram_->transforms) == 0) {
        return false;
    }
    powerDb.resize(bins_);
    spgramcf_get_psd(periodogram_->transforms, powerDb.data());
    spgramcf_clear(periodogram_->transforms);
    return true;
}

void SpanSpectrum::reset() {
    spgramcf_reset(periodogram_->transforms);
}

double binOffsetHz(std::size_t bin, std::size_t bins, double rate) {
    // The halves of the transform come swapped, which puts the centre frequency in this bin.
    const std::size_t centre = bins / 2;
    return (static_cast<double>(bin) - static_cast<double>(centre)) * rate /
           static_cast<double>(bins);
}

}  // namespace tarnview
