// SPDX-License-Identifier: GPL-3.0-or-later
// What the IQ front end costs a receiver: CPU seconds per second of a radio's samples (the share
// of one core), from the bytes a dongle writes to the engine's audio, at the common rates. The
// engine's own cost for a second of audio is timed in the same run as the yardstick, so the
// ratio holds on a machine busy with other work.
#include <benchmark/benchmark.h>

#include <complex>
#include <random>
#include <vector>

#include "engine/receiver.h"
#include "iq/iq_format.h"
#include "iq/iq_front_end.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

// A pipe hands over about this much at a time.
constexpr std::size_t kReadBytes = 65536;

// Half a second of a busy band: the cost does not depend on what the samples hold.
std::vector<std::byte> bandBytes(double rate, IqFormat format) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<std::byte> bytes(static_cast<std::size_t>(rate / 2.0) * bytesPerSample(format));
    for (std::byte& byte : bytes) {
        byte = static_cast<std::byte>(value(random));
    }
    return bytes;
}

void BM_IqFrontEnd(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    const IqFormat format = IqFormat::kCu8;
    const std::vector<std::byte> bytes = bandBytes(rate, format);
    IqConverter converter(format);
    IqFrontEnd frontEnd({rate, rate / 8.0, Sideband::kUpper});
    std::vector<std::complex<float>> samples;
    std::vector<std::int16_t> audio;
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += kReadBytes) {
            samples.clear();
            audio.clear();
            converter.convert(std::span(bytes).subspan(at, std::min(kReadBytes, bytes.size() - at)),
                              samples);
            frontEnd.process(samples, audio);
            benchmark::DoNotOptimize(audio.data());
        }
    }
    // CPU seconds per second of samples: the share of one core.
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.5,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IqFrontEnd)->Arg(240000)->Arg(2048000)->Unit(benchmark::kMillisecond);

// The yardstick: the engine receiving a second of its audio, a transmission it is locked on to.
void BM_EngineAudioSecond(benchmark::State& state) {
    const std::vector<std::int16_t> audio =
        transmitFrames(smoothTestPicture(), 4, TransmitterSettings{.firstPacket = 3});
    Receiver receiver;
    std::size_t offset = 0;
    for (auto _ : state) {
        for (std::size_t fed = 0; fed < 8000; fed += 1000) {
            receiver.feedBlock(std::span(audio).subspan(offset, 1000));
            offset = (offset + 1000) % (audio.size() / 1000 * 1000);
        }
    }
    state.counters["core_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineAudioSecond)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnview
