// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/carrier_search.h"

#include <algorithm>
#include <cmath>

#include "core/signal_format.h"

namespace tarnview {

namespace {

// Keeps a sliding window of two packets and, on request, looks for the preamble at every baseband
// position in it. Each search refills the mixed and filtered buffers from the audio, so only the
// audio carries over between calls. Until two packets have arrived, the older half is still zeros.
constexpr int kSegments = kPreambleSymbols / kSearchSegmentSymbols;  // 20
// Baseband samples between the starts of neighbouring segments.
constexpr int kSegmentLag = 2 * kSearchSegmentSymbols;

}  // namespace

void CarrierSearch::takePacket(std::span<const double, kSamplesPerPacket> samples) {
    // The newer half must move down before the next line overwrites it.
    std::copy(audio_.begin() + kSamplesPerPacket, audio_.end(), audio_.begin());
    std::copy(samples.begin(), samples.end(), audio_.begin() + kSamplesPerPacket);
}

void CarrierSearch::mixAndFilter(double carrierPhaseStep) {
    for (int n = 0; n < kAudioLength; ++n) {
        // The phase is taken modulo 2π afresh for each sample, so it never loses precision.
        const double phase = std::fmod(carrierPhaseStep * n, kTwoPi);
        mixed_[n] = audio_[n] * std::complex<double>(std::cos(phase), -std::sin(phase));
    }
    // Filtering steps two audio samples per output, halving the rate, and stops where the last
    // filter tap still has a sample.
    for (int m = 0; m < kBasebandLength; ++m) {
        std::complex<double> sum;
        for (int k = 0; k < kFilterTaps; ++k) {
            sum += kReceiveFilter[k] * mixed_[2 * m + k];
        }
        baseband_[m] = sum;
    }
}

CarrierFinding CarrierSearch::search(double carrierPhaseStep) {
    mixAndFilter(carrierPhaseStep);
    const auto& symbols = preambleSymbols();
    double bestMagnitude = 0.0;
    double magnitudeSum = 0.0;
    std::complex<double> best;
    for (int p = 0; p < kPositions; ++p) {
        std::complex<double> product;
        std::complex<double> previous;
        for (int segment = 0; segment < kSegments; ++segment) {
            std::complex<double> sum;
            for (int i = 0; i < kSearchSegmentSymbols; ++i) {
                const int k = kSearchSegmentSymbols * segment + i;
                sum += symbols[k] * baseband_[p + 2 * k];
            }
            if (segment > 0) {
                // Conjugating the previous sum cancels the unknown carrier phase, so the 19
                // products add up in step whatever that phase is.
                product += sum * std::conj(previous);
            }
            previous = sum;
        }
        const double magnitude = std::abs(product);
        magnitudeSum += magnitude;
        if (magnitude > bestMagnitude) {
            bestMagnitude = magnitude;
            best = product;
        }
    }
    CarrierFinding finding;
    const double meanMagnitude = magnitudeSum / kPositions;
    // Silence leaves every product zero; returning the defaults avoids dividing zero by zero.
    if (bestMagnitude == 0.0 || !(meanMagnitude > 0.0)) {
        return finding;
    }
    finding.peakToMean = bestMagnitude / meanMagnitude;
    // A carrier Δf above the tuned one turns each baseband sample by 2π Δf / 4000.
    const double turnPerSample = std::arg(best) / kSegmentLag;
    // At 150 Hz the product turns 0.6π over 8 samples, 0.075π per sample, which gives 150 again.
    finding.offsetHz = turnPerSample * (kSampleRate / 2.0) / kTwoPi;
    return finding;
}

}  // namespace tarnview
