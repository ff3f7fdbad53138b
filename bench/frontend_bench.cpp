// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the front end per packet: baseband conversion, quality and offset measurement,
// frequency correction and the preamble search.
#include <benchmark/benchmark.h>

#include <random>

#include "frontend/frequency.h"
#include "frontend/packet_buffer.h"
#include "frontend/preamble.h"

namespace tarnview {
namespace {

// Times the receiver's per-packet front end on synthetic noise. Each benchmark first fills a
// PacketBuffer with seeded Gaussian samples outside the timed loop, pushing until pushSample
// reports a full packet, so that only the processing is measured. One benchmark runs the whole
// chain in order, from baseband conversion through measurement and correction to the preamble
// search, and the other two time the conversion and the search alone.
void fillPacketWithNoise(PacketBuffer& buffer, std::mt19937& random) {
    std::normal_distribution<double> noise(0.0, 0.3);
    while (!buffer.pushSample(noise(random))) {
    }
}

void BM_FrontEndPerPacket(benchmark::State& state) {
    PacketBuffer buffer;
    std::mt19937 random(1);
    double correctionPhase = 0.0;
    std::int32_t syncPosition = 0;
    PreambleCorrelator correlator;
    fillPacketWithNoise(buffer, random);
    for (auto _ : state) {
        buffer.convertToBaseband(kTwoPi * kNominalCarrierHz / kSampleRate, kNormaliseWeight);
        const auto baseband = buffer.basebandBuffer();
        benchmark::DoNotOptimize(measureSignalQuality(baseband, syncPosition));
        const double estimate = estimateFrequencyOffset(baseband, syncPosition);
        correctFrequency(baseband, syncPosition, -2.0 * estimate, correctionPhase);
        // The position found here is where the next pass measures and corrects, so those calls
        // depend on the result of the previous iteration; the first pass starts at 0.
        syncPosition = findPreamble(correlator, baseband);
        benchmark::DoNotOptimize(syncPosition);
    }
    // Iterations times packet length over sample rate is seconds of audio, which kIsRate divides
    // by the CPU time spent; 50 means fifty times faster than real time.
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSamplesPerPacket / kSampleRate,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrontEndPerPacket)->Unit(benchmark::kMicrosecond);

void BM_BasebandConversion(benchmark::State& state) {
    PacketBuffer buffer;
    std::mt19937 random(2);
    fillPacketWithNoise(buffer, random);
    for (auto _ : state) {
        buffer.convertToBaseband(kTwoPi * kNominalCarrierHz / kSampleRate, kNormaliseWeight);
        benchmark::DoNotOptimize(buffer.basebandBuffer().data());
    }
}
BENCHMARK(BM_BasebandConversion)->Unit(benchmark::kMicrosecond);

void BM_PreambleSearch(benchmark::State& state) {
    PacketBuffer buffer;
    std::mt19937 random(3);
    for (int i = 0; i < 3; ++i) {
        fillPacketWithNoise(buffer, random);
        buffer.convertToBaseband(kTwoPi * kNominalCarrierHz / kSampleRate, kNormaliseWeight);
    }
    PreambleCorrelator correlator;
    for (auto _ : state) {
        benchmark::DoNotOptimize(findPreamble(correlator, buffer.basebandBuffer()));
    }
}
BENCHMARK(BM_PreambleSearch)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnview
