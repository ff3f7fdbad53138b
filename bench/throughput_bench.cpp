// SPDX-License-Identifier: GPL-3.0-or-later
// What this machine can do at best: the yardstick for the engine's operation-count estimate.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace {

constexpr int kLength = 1024;  // stays in the first-level cache

// Independent multiply-adds across an array, as the vectorised stages do them (no FMA).
__attribute__((target_clones("avx512f", "avx2", "default"))) void multiplyAddAcross(
    double weight, const double* input, double* sums) {
    for (int i = 0; i < kLength; ++i) {
        sums[i] += weight * input[i];
    }
}

void BM_MultiplyAddThroughput(benchmark::State& state) {
    alignas(64) std::array<double, kLength> input{};
    alignas(64) std::array<double, kLength> sums{};
    for (int i = 0; i < kLength; ++i) {
        input[i] = 1.0 / (i + 1);
    }
    double weight = 1e-9;
    for (auto _ : state) {
        multiplyAddAcross(weight, input.data(), sums.data());
        benchmark::DoNotOptimize(sums.data());
        weight = -weight;
    }
    state.counters["multiply_adds_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kLength, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MultiplyAddThroughput);

void BM_SinCosThroughput(benchmark::State& state) {
    double phase = 0.1;
    double sum = 0.0;
    for (auto _ : state) {
        sum += std::cos(phase) + std::sin(phase);
        phase += 0.0123;
        if (phase >= 6.283185307179586) {
            phase -= 6.283185307179586;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["sincos_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SinCosThroughput);

}  // namespace
