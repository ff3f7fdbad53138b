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

const std::array<double, kTemplateLength>& preambleSymbols() {
    return kSymbols;
}

const std::array<ComplexSample, kTemplateLength>& preambleTemplate() {
    return kTemplate;
}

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

constexpr int kPositionBlock = 24;  // divides 1224; its sums fit in vector registers
static_assert(kBasebandPerPacket % kPositionBlock == 0);

// Powers of kPositionBlock neighbouring positions from samples already multiplied by the
// template scale. Every template weight is +s or -s, and (-s) * x is exactly -(s * x), so adding
// or subtracting the scaled sample gives each term's bits without a multiplication. Each
// position's two sums start from 0 and take the terms in increasing order, exactly as
// correlatePreamble does; only independent positions share a vector register.
__attribute__((target_clones("avx512f", "avx2", "default"))) void correlateBlocks(const double* re,
                                                                                  const double* im,
                                                                                  double* powers) {
    for (int first = 0; first < kBasebandPerPacket; first += kPositionBlock) {
        double sumRe[kPositionBlock] = {};
        double sumIm[kPositionBlock] = {};
        for (int k = 0; k < kPreambleSymbols; ++k) {
            const double* termRe = re + first + 2 * k;
            const double* termIm = im + first + 2 * k;
            if (kSymbols[k] > 0.0) {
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
    std::span<const ComplexSample> buffer) {
    for (int i = 0; i < kSpan; ++i) {
        re_[i] = kTemplateScale * buffer[i].re;
        im_[i] = kTemplateScale * buffer[i].im;
    }
    correlateBlocks(re_.data(), im_.data(), powers_.data());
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
