// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the picture `encode` sends: the same loader, from a file, through libjpeg or
// stb_image, the composition over black and the scaling to 128 x 96.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cli/commands.h"
#include "cli/image_io.h"
#include "fuzz_input_file.h"
#include "transmit/transmitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnview;
    // No suffix: the loader must recognise the format from the content, as it does for a
    // user's file with a misleading name.
    static fuzz::FuzzInputFile input("");
    try {
        const Canvas picture = cli::loadPicture(input.write(data, size));
        if (picture.width() != kSourceWidth || picture.height() != kSourceHeight) {
            std::abort();
        }
    } catch (const cli::CommandError&) {
        // Not a picture: the expected answer to most inputs.
    }
    return 0;
}
