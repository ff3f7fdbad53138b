// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the whole per-packet sequence as the sound card would drive it: 1024-sample blocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/controls.h"
#include "engine/receiver.h"
#include "transmit/channel.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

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

// Sixteen frames of the test picture 70 Hz high from a sender whose clock runs 0.05 % slow:
// long enough that the seam where the benchmark starts it again costs nothing measurable.
std::vector<std::int16_t> transmission() {
    return simulateChannel(
        transmitFrames(smoothTestPicture(), 16, TransmitterSettings{.firstPacket = 3}),
        {.snrDb = 30.0, .carrierOffsetHz = 70.0, .clockRatio = 1.0005, .seed = 5});
}

void feedPackets(benchmark::State& state, Receiver& receiver, std::span<const std::int16_t> all) {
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

void BM_ReceiverPerPacket(benchmark::State& state) {
    Receiver receiver;
    const auto samples = noisyCarrier(kSamplesPerPacket * 16);
    feedPackets(state, receiver, samples);
}
BENCHMARK(BM_ReceiverPerPacket)->Unit(benchmark::kMicrosecond);

// A received transmission, with the sliders where a person would put them (Carrier tune 13,
// +68.6 Hz; Clock error 1800, 0.05 %) or with hands-free; and hands-free on a carrier without
// a picture, where it searches now and then.
void BM_ReceiverPerPacketOnASignal(benchmark::State& state) {
    Receiver receiver;
    if (state.range(0) != 0) {
        receiver.handsFree().setSettings(HandsFreeSettings::all());
    } else {
        applyClockErrorSlider(receiver.settings(), 1800);
        applyCarrierTuneSlider(receiver.settings(), 13);
    }
    const auto samples = transmission();
    // Warm-up: acquisition and the first frame alignment happen before timing starts.
    receiver.feedBlock(samples);
    feedPackets(state, receiver, samples);
}
BENCHMARK(BM_ReceiverPerPacketOnASignal)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("auto")
    ->Unit(benchmark::kMicrosecond);

void BM_ReceiverPerPacketHandsFreeWithoutPicture(benchmark::State& state) {
    Receiver receiver;
    receiver.handsFree().setSettings(HandsFreeSettings::all());
    const auto samples = noisyCarrier(kSamplesPerPacket * 16);
    feedPackets(state, receiver, samples);
}
BENCHMARK(BM_ReceiverPerPacketHandsFreeWithoutPicture)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnview
