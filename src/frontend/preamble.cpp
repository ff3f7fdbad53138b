#include "frontend/preamble.h"

namespace tarnview {

namespace {

// Bits b(n) = b(n-3) XOR b(n-5) from 0,1,0,1,1; bit 0 is +1 and bit 1 is -1.
constexpr std::array<double, kTemplateLength> buildPreambleSymbols() {
    std::array<int, kPreambleSymbols> bits{0, 1, 0, 1, 1};
    for (int n = 5; n < kPreambleSymbols; ++n) {
        bits[n] = bits[n - 3] ^ bits[n - 5];
    }
    std::array<double, kTemplateLength> symbols{};
    for (int n = 0; n < kPreambleSymbols; ++n) {
        symbols[n] = bits[n] == 0 ? 1.0 : -1.0;
    }
    symbols[kPreambleSymbols] = 0.0;
    return symbols;
}

constexpr std::array<double, kTemplateLength> kSymbols = buildPreambleSymbols();

constexpr std::array<ComplexSample, kTemplateLength> buildTemplate() {
    std::array<ComplexSample, kTemplateLength> entries{};
    for (int i = 0; i < kTemplateLength; ++i) {
        entries[i] = {kTemplateScale * kSymbols[i], 0.0};
    }
    return entries;
}

constexpr std::array<ComplexSample, kTemplateLength> kTemplate = buildTemplate();

}  // namespace

const std::array<double, kTemplateLength>& preambleSymbols() { return kSymbols; }

const std::array<ComplexSample, kTemplateLength>& preambleTemplate() { return kTemplate; }

double correlatePreamble(std::span<const ComplexSample> buffer, std::int32_t position) {
    // The template is real, so the two parts of the buffer are weighted separately.
    double sumRe = 0.0;
    double sumIm = 0.0;
    const ComplexSample* samples = buffer.data() + position;
    for (int k = 0; k < kPreambleSymbols; ++k) {
        const double weight = kTemplate[k].re;
        sumRe += weight * samples[2 * k].re;
        sumIm += weight * samples[2 * k].im;
    }
    return sumRe * sumRe + sumIm * sumIm;
}

namespace {

// One template term added to every position's running sums; wider vector units where the
// processor has them, the same arithmetic either way.
__attribute__((target_clones("avx2", "default"))) void accumulateTerm(
    double weight, const double* re, const double* im, double* sumRe, double* sumIm) {
    for (int p = 0; p < kBasebandPerPacket; ++p) {
        sumRe[p] += weight * re[p];
        sumIm[p] += weight * im[p];
    }
}

}  // namespace

std::span<const double, kBasebandPerPacket> PreambleCorrelator::correlateAllPositions(
    std::span<const ComplexSample> buffer) {
    for (int i = 0; i < kSpan; ++i) {
        re_[i] = buffer[i].re;
        im_[i] = buffer[i].im;
    }
    sumRe_.fill(0.0);
    sumIm_.fill(0.0);
    for (int k = 0; k < kPreambleSymbols; ++k) {
        accumulateTerm(kTemplate[k].re, re_.data() + 2 * k, im_.data() + 2 * k, sumRe_.data(),
                       sumIm_.data());
    }
    for (int p = 0; p < kBasebandPerPacket; ++p) {
        powers_[p] = sumRe_[p] * sumRe_[p] + sumIm_[p] * sumIm_[p];
    }
    return powers_;
}

std::int32_t findPreamble(PreambleCorrelator& correlator,
                          std::span<const ComplexSample> basebandBuffer) {
    const auto powers = correlator.correlateAllPositions(basebandBuffer);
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
