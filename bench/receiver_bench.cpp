// Cost of the whole per-packet sequence as the sound card would drive it: 1024-sample blocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/receiver.h"

namespace tarnview {
namespace {

std::vector<std::int16_t> noisyCarrier(std::size_t length) {
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 2000.0);
    std::vector<std::int16_t> samples(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double tone = 12000.0 * std::cos(kTwoPi * 1510.0 * static_cast<double>(n) / 8000.0);
        samples[n] = static_cast<std::int16_t>(std::lround(tone + noise(random)));
    }
    return samples;
}

void BM_ReceiverPerPacket(benchmark::State& state) {
    Receiver receiver;
    const auto samples = noisyCarrier(kSamplesPerPacket * 16);
    const std::span<const std::int16_t> all(samples);
    std::size_t offset = 0;
    for (auto _ : state) {
        // 2448 samples: exactly one packet per iteration, delivered in capture-sized blocks.
        std::size_t remaining = kSamplesPerPacket;
        while (remaining > 0) {
            const std::size_t count = std::min<std::size_t>({remaining, 1024, all.size() - offset});
            receiver.feedBlock(all.subspan(offset, count));
            offset = (offset + count) % all.size();
            remaining -= count;
        }
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSamplesPerPacket / kSampleRate,
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiverPerPacket)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnview
