// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the heaviest single stages of a packet, each on fixed random input.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <span>

#include "core/canvas.h"
#include "equaliser/training.h"
#include "frontend/preamble.h"
#include "picture/picture_area.h"

namespace tarnview {
namespace {

using BasebandBuffer = std::array<ComplexSample, kBasebandBufferLength>;

// The seed is fixed, so a benchmark sees the same samples on every run. Another standard library
// may give other samples, since the algorithm behind std::normal_distribution is left to the
// implementation.
BasebandBuffer randomBaseband(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 0.3);
    BasebandBuffer samples;
    for (auto& sample : samples) {
        // Braces evaluate left to right, so the order of the two draws is fixed.
        sample = {noise(random), noise(random)};
    }
    return samples;
}

// The 80 training steps of one packet, resets included.
void BM_TrainOnPreamble(benchmark::State& state) {
    const auto baseband = randomBaseband(4);
    EqualiserState eq;
    initialiseEqualiser(eq);
    for (auto _ : state) {
        // Both resets belong inside the loop: without them an iteration would start from the state
        // the previous training left in eq. Their cost is therefore part of the measured time.
        resetTaps(eq);
        resetFactors(eq);
        benchmark::DoNotOptimize(trainOnPreamble(eq, baseband, 321));
    }
}
BENCHMARK(BM_TrainOnPreamble)->Unit(benchmark::kMicrosecond);

void BM_EqualisePacket(benchmark::State& state) {
    const auto baseband = randomBaseband(5);
    EqualiserState eq;
    initialiseEqualiser(eq);
    // Trained once before the loop, so this cost is not timed. The loop resets nothing, and eq
    // carries over from one iteration to the next.
    trainOnPreamble(eq, baseband, 100);
    BasebandBuffer equalised{};
    for (auto _ : state) {
        equalisePacket(eq, baseband, equalised);
        benchmark::DoNotOptimize(equalised.data());
    }
}
BENCHMARK(BM_EqualisePacket)->Unit(benchmark::kMicrosecond);

void BM_CorrelateAllPositions(benchmark::State& state) {
    const auto baseband = randomBaseband(6);
    // Built outside the loop, so only the correlation is timed, not the construction.
    PreambleCorrelator correlator;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            correlator.correlateAllPositions(std::span(baseband).first<PreambleCorrelator::kSpan>())
                .data());
    }
}
BENCHMARK(BM_CorrelateAllPositions)->Unit(benchmark::kMicrosecond);

// The frame copy of the picture area: 97 rows onto 193, columns one to one.
void BM_StretchSmoothFrameCopy(benchmark::State& state) {
    std::mt19937 random(8);
    Canvas canvas(kPictureWidth, kPictureHeight, kBlack);
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // The mask clears the top byte of the 32-bit draw: 0xAB123456 becomes 0x123456.
            canvas.setPixel(x, y, static_cast<Rgb>(random()) & 0xFFFFFFU);
        }
    }
    for (auto _ : state) {
        // Source and target are on the same canvas, which is not refilled between iterations.
        canvas.stretchSmooth(0, kBandFirstRow, kCopyLastColumn, kBandSourceLastRow, 0,
                             kCopyFirstRow, kCopyLastColumn, kCopyLastRow);
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
}
BENCHMARK(BM_StretchSmoothFrameCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnview
