// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a .tv recording through the reader `export` uses. Besides not crashing, the
// reader must keep its promise: every whole record before the first fault comes back, and a
// clean read means the file was nothing but whole, well-formed records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input_file.h"
#include "picture/recording_file.h"

namespace {

bool headerIsGood(const std::uint8_t* record) {
    const std::uint8_t expected[tarnview::kRecordHeaderBytes] = {0, 1, 0, 0, 192, 0, 0, 0};
    for (std::size_t i = 0; i < tarnview::kRecordHeaderBytes; ++i) {
        if (record[i] != expected[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnview;
    static fuzz::FuzzInputFile input(".tv");
    const RecordingContents contents = readFrameRecords(input.write(data, size));

    std::size_t goodRecords = 0;
    while ((goodRecords + 1) * kRecordBytes <= size &&
           headerIsGood(data + goodRecords * kRecordBytes)) {
        goodRecords += 1;
    }
    const bool clean = size > 0 && goodRecords * kRecordBytes == size;
    if (contents.frames.size() != goodRecords || contents.ok() != clean) {
        std::abort();
    }
    for (std::size_t r = 0; r < goodRecords; ++r) {
        const std::uint8_t* pixels = data + r * kRecordBytes + kRecordHeaderBytes;
        const RecordedFrame& frame = contents.frames[r];
        for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
            const std::uint8_t* pixel = pixels + kRecordPixelBytes * i;
            if (frame.pixels[i] != rgb(pixel[2], pixel[1], pixel[0])) {
                std::abort();
            }
        }
    }
    return 0;
}
