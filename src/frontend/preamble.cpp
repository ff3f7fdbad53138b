// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend/preamble.h"

#include "core/sample_window.h"

namespace tarnview {

namespace {

constexpr SampleWindow kCorrelationWindow{"correlatePreamble", "position", 0, kPreambleWindow,
                                          kBasebandBufferLength};

}  // namespace

double correlatePreamble(std::span<const ComplexSample, kBasebandBufferLength> buffer,
                         std::int32_t position) {
    checkSampleWindow(kCorrelationWindow, position);
    // The template is real, so the two parts of the buffer are weighted separately.
    double sumRe = 0.0;
    double sumIm = 0.0;
    const std::span<const ComplexSample, kPreambleWindow> samples =
        buffer.subspan(static_cast<std::size_t>(position)).first<kPreambleWindow>();
    for (int k = 0; k < kPreambleSymbols; ++k) {
        const double weight = preambleTemplate()[k].re;
        sumRe += weight * samples[2 * k].re;
        sumIm += weight * samples[2 * k].im;
    }
    return sumRe * sumRe + sumIm * sumIm;
}

namespace {

constexpr int kPositionBlock = 24;  // divides 1224; its sums fit in vector registers
static_assert(kBasebandPerPacket % kPositionBlock == 0);

// Powers of kPositionBlock neighbouring positions from samples already multiplied by the
// template scale. Every template weight is +s or -s, and (-s) * x is exactly -(s * x), so adding
// or subtracting the scaled sample gives each term's bits without a multiplication. Each
// position's two sums start from 0 and take the terms in increasing order, exactly as
// correlatePreamble does; only independent positions share a vector register.
__attribute__((target_clones("avx512f", "avx2", "default"))) void correlateBlocks(
    std::span<const double, PreambleCorrelator::kSpan> re,
    std::span<const double, PreambleCorrelator::kSpan> im,
    std::span<double, kBasebandPerPacket> powers) {
    for (int first = 0; first < kBasebandPerPacket; first += kPositionBlock) {
        double sumRe[kPositionBlock] = {};
        double sumIm[kPositionBlock] = {};
        for (int k = 0; k < kPreambleSymbols; ++k) {
            const std::span<const double> termRe = re.subspan(first + 2 * k, kPositionBlock);
            const std::span<const double> termIm = im.subspan(first + 2 * k, kPositionBlock);
            if (preambleSymbols()[k] > 0.0) {
                for (int b = 0; b < kPositionBlock; ++b) {
                    sumRe[b] += termRe[b];
                    sumIm[b] += termIm[b];
                }
            } else {
                for (int b = 0; b < kPositionBlock; ++b) {
                    sumRe[b] -= termRe[b];
                    sumIm[b] -= termIm[b];
                }
            }
        }
        for (int b = 0; b < kPositionBlock; ++b) {
            powers[first + b] = sumRe[b] * sumRe[b] + sumIm[b] * sumIm[b];
        }
    }
}

}  // namespace

std::span<const double, kBasebandPerPacket> PreambleCorrelator::correlateAllPositions(
    std::span<const ComplexSample, kSpan> buffer) {
    for (int i = 0; i < kSpan; ++i) {
        re_[i] = kTemplateScale * buffer[i].re;
        im_[i] = kTemplateScale * buffer[i].im;
    }
    correlateBlocks(re_, im_, powers_);
    return powers_;
}

std::int32_t findPreamble(PreambleCorrelator& correlator,
                          std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer) {
    const auto powers =
        correlator.correlateAllPositions(basebandBuffer.first<PreambleCorrelator::kSpan>());
    float best = 0.0F;
    std::int32_t bestPosition = 0;
    for (std::int32_t p = 0; p < kBasebandPerPacket; ++p) {
        const auto power = static_cast<float>(powers[p]);
        if (power > best) {
            best = power;
            bestPosition = p;
        }
    }
    return bestPosition;
}

}  // namespace tarnview
