// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a radio's IQ from a file, a pipe or the network: raw in each sample layout or a
// two-channel WAV, cut into reads of any size, through the front end to audio.
//
// The first four bytes choose what the user would have said on the command line:
//   0 the layout given: 0-3 cu8, cs8, cs16, cf32; otherwise none (a WAV must say it)
//   1 the rate given: an index into kRates; past its end none
//   2 the offset and sideband: bits 0-1 the sideband (3: upper), the rest the offset in kHz
//   3 the seed of the read sizes
// and the rest is the stream.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "iq/iq_byte_stream.h"

namespace {

constexpr std::array<double, 7> kRates = {8000, 48000, 192000, 240000, 250000, 1024000, 2048000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnview;
    if (size < 4) {
        return 0;
    }
    IqStreamSettings settings;
    if (data[0] < 4) {
        settings.format = static_cast<IqFormat>(data[0]);
    }
    if (data[1] < kRates.size()) {
        settings.rate = kRates[data[1]];
    }
    constexpr std::array<Sideband, 4> kSidebands = {Sideband::kUpper, Sideband::kLower,
                                                    Sideband::kAm, Sideband::kUpper};
    settings.sideband = kSidebands[data[2] & 3U];
    settings.offsetHz = 1000.0 * static_cast<double>(data[2] >> 2U);
    unsigned int seed = data[3];

    const auto* bytes = reinterpret_cast<const std::byte*>(data + 4);
    std::size_t left = size - 4;
    std::vector<std::int16_t> audio;
    try {
        IqByteStream stream(settings);
        while (left > 0) {
            seed = seed * 1103515245U + 12345U;
            const std::size_t read = std::min<std::size_t>(left, 1 + (seed >> 16U) % 997U);
            stream.push(std::span(bytes, read), audio);
            bytes += read;
            left -= read;
            audio.clear();
        }
        static_cast<void>(stream.endProblem());
    } catch (const IqStreamError&) {
        // Refused with a message: the expected answer to most inputs, and to a rate or offset
        // the front end cannot serve.
    }
    return 0;
}
