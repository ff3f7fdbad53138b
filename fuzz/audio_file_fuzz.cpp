// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as an audio file through the reader `decode` uses, and as raw samples on stdin.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio_files/audio_file.h"
#include "fuzz_input_file.h"

namespace {

constexpr std::size_t kBlockSamples = 1024;  // what decode asks for

void readAsFile(const std::string& path) {
    try {
        tarnview::AudioFileReader reader(path);
        std::vector<std::int16_t> block(kBlockSamples);
        while (reader.read(block) > 0) {
        }
    } catch (const tarnview::AudioFileError&) {
        // A refused file is the expected answer to most inputs; anything else escapes.
    }
}

// Raw input is two bytes per sample, little-endian; a trailing odd byte is dropped.
void readAsStandardInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    if (std::freopen(path.c_str(), "rb", stdin) == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    std::vector<std::int16_t> samples;
    try {
        tarnview::AudioFileReader reader(tarnview::kStandardInputName);
        std::vector<std::int16_t> block(kBlockSamples);
        for (std::size_t got = reader.read(block); got > 0; got = reader.read(block)) {
            samples.insert(samples.end(), block.begin(),
                           block.begin() + static_cast<std::ptrdiff_t>(got));
        }
    } catch (const tarnview::AudioFileError&) {
        if (size >= 2) {
            std::abort();  // only an input without a whole sample may be refused
        }
        return;
    }
    if (samples.size() != size / 2) {
        std::abort();
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto expected = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
        if (samples[i] != expected) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tarnview::fuzz::FuzzInputFile input(".wav");
    const std::string& path = input.write(data, size);
    readAsFile(path);
    readAsStandardInput(path, data, size);
    return 0;
}
