// SPDX-License-Identifier: GPL-3.0-or-later
#include "equaliser/training.h"

#include "core/sample_window.h"
#include "core/signal_format.h"

namespace tarnview {

namespace {

using FeedForwardInput = std::span<const ComplexSample, kFeedForwardTaps>;

constexpr SampleWindow kOutputWindow{"equaliserOutput", "position", 0, kFeedForwardTaps,
                                     kBasebandBufferLength};
constexpr SampleWindow kStepWindow{"trainStep", "position", 0, kFeedForwardTaps,
                                   kBasebandBufferLength};
// The inputs of all 80 steps, the last starting two samples per symbol after the first.
constexpr SampleWindow kPreambleTrainingWindow{"trainOnPreamble", "syncPosition", 0,
                                               2 * (kPreambleSymbols - 1) + kFeedForwardTaps,
                                               kBasebandBufferLength};

FeedForwardInput inputAt(std::span<const ComplexSample, kBasebandBufferLength> source,
                         std::int32_t position) {
    return source.subspan(static_cast<std::size_t>(position)).first<kFeedForwardTaps>();
}

ComplexSample filterInput(EqualiserState& eq, FeedForwardInput input) {
    for (int i = 0; i < kFeedForwardTaps; ++i) {
        eq.window[i] = input[i];
    }
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    double s4 = 0.0;
    for (int i = 0; i < kEqualiserTaps; ++i) {
        const ComplexSample& w = eq.taps[i];
        const ComplexSample& x = eq.window[i];
        s1 += w.re * x.re;
        s2 += w.im * x.im;
        s3 += w.im * x.re;
        s4 += w.re * x.im;
    }
    return {s1 - s2, s4 + s3};
}

ComplexSample trainOnInput(EqualiserState& eq, FeedForwardInput input, ComplexSample target) {
    const ComplexSample output = filterInput(eq, input);
    const ComplexSample error{target.re - output.re, -output.im};
    adaptTaps(eq, eq.window, error);
    for (int i = kEqualiserTaps - 1; i > kFeedForwardTaps; --i) {
        eq.window[i] = eq.window[i - 1];
    }
    eq.window[kFeedForwardTaps] = {target.re, 0.0};
    return output;
}

}  // namespace

ComplexSample equaliserOutput(EqualiserState& eq, std::int32_t position,
                              std::span<const ComplexSample, kBasebandBufferLength> source) {
    checkSampleWindow(kOutputWindow, position);
    return filterInput(eq, inputAt(source, position));
}

ComplexSample trainStep(EqualiserState& eq, std::int32_t position,
                        std::span<const ComplexSample, kBasebandBufferLength> source,
                        ComplexSample target) {
    checkSampleWindow(kStepWindow, position);
    return trainOnInput(eq, inputAt(source, position), target);
}

std::int32_t trainOnPreamble(EqualiserState& eq,
                             std::span<const ComplexSample, kBasebandBufferLength> source,
                             std::int32_t syncPosition) {
    // One check covers every step, so the steps themselves go unchecked.
    checkSampleWindow(kPreambleTrainingWindow, syncPosition);
    const auto& targets = preambleTemplate();
    std::int32_t agreementCount = 0;
    for (int i = 0; i < kPreambleSymbols; ++i) {
        const ComplexSample target = targets[i + 1];
        const ComplexSample output =
            trainOnInput(eq, inputAt(source, syncPosition + 2 * i), target);
        // An output of exactly 0 (the first step) or a target of 0 (the last) never agrees.
        if (target.re * output.re > 0.0) {
            ++agreementCount;
        }
    }
    return agreementCount;
}

namespace {

constexpr int kOutputBlock = 24;  // divides 2448; its sums fit in vector registers
static_assert(kEqualisedLength % kOutputBlock == 0);

// The inputs of all outputs, the last of them reading 15 samples beyond its own index.
constexpr int kEqualiserInput = kEqualisedLength + kFeedForwardTaps - 1;
static_assert(kEqualiserInput <= kBasebandBufferLength);

// Outputs in blocks whose sums stay in registers, the block's input split into real and
// imaginary parts on the stack. Each output still adds its products in increasing tap order
// from 0 + 0i; only independent outputs share a vector register.
__attribute__((target_clones("avx512f", "avx2", "default"))) void equaliseBlocks(
    std::span<const ComplexSample, kFeedForwardTaps> taps,
    std::span<const ComplexSample, kEqualiserInput> input,
    std::span<ComplexSample, kEqualisedLength> output) {
    constexpr int kBlockInput = kOutputBlock + kFeedForwardTaps - 1;
    for (int first = 0; first < kEqualisedLength; first += kOutputBlock) {
        double inputRe[kBlockInput];
        double inputIm[kBlockInput];
        for (int n = 0; n < kBlockInput; ++n) {
            inputRe[n] = input[first + n].re;
            inputIm[n] = input[first + n].im;
        }
        double sumRe[kOutputBlock] = {};
        double sumIm[kOutputBlock] = {};
        for (int i = 0; i < kFeedForwardTaps; ++i) {
            const double tapRe = taps[i].re;
            const double tapIm = taps[i].im;
            for (int b = 0; b < kOutputBlock; ++b) {
                // complexMulRe and complexMulIm of (input, tap)
                sumRe[b] += inputRe[b + i] * tapRe - inputIm[b + i] * tapIm;
                sumIm[b] += inputRe[b + i] * tapIm + inputIm[b + i] * tapRe;
            }
        }
        for (int b = 0; b < kOutputBlock; ++b) {
            output[first + b] = {sumRe[b], sumIm[b]};
        }
    }
}

}  // namespace

void equalisePacket(const EqualiserState& eq,
                    std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer,
                    std::span<ComplexSample, kBasebandBufferLength> equalisedBuffer) {
    equaliseBlocks(std::span(eq.taps).first<kFeedForwardTaps>(),
                   basebandBuffer.first<kEqualiserInput>(),
                   equalisedBuffer.first<kEqualisedLength>());
}

}  // namespace tarnview
