// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/live_capture.h"

namespace tarnview {

// Feeds captured bytes to the loss count first and the block cutter second, at two bytes per
// sample and with nanoseconds reduced to microseconds.
void LiveCapture::takeCaptured(std::span<const char> bytes) {
    const std::int64_t lostBefore = lostInput_.lostSamples();
    lostInput_.record(clock_.nsecsElapsed() / 1000, bytes.size() / 2);
    if (lostInput_.lostSamples() != lostBefore) {
        emit inputLost(lostInput_.lostSamples());
    }
    cutter_.push(bytes, [this](std::span<const std::int16_t> block) { deliver(block); });
}

}  // namespace tarnview
