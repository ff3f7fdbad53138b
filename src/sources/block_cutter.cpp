// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/block_cutter.h"

#include <algorithm>
#include <cstring>

namespace tarnview {

// Gathers bytes in pending_ and, whenever 2048 are together, copies them into block_, whose type
// gives them sample alignment, and emits it; flush() does the same with a shorter rest. The
// emitted span views block_, which the next block overwrites, so a receiver that keeps samples
// must copy them.
void BlockCutter::push(std::span<const char> bytes, const Emit& emit) {
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kCaptureBlockBytes - filled_);
        std::memcpy(pending_.data() + filled_, bytes.data(), take);
        filled_ += take;
        bytes = bytes.subspan(take);
        if (filled_ == kCaptureBlockBytes) {
            std::memcpy(block_.data(), pending_.data(), kCaptureBlockBytes);
            // Reset before emitting, so pendingBytes() already reads 0 inside the callback.
            filled_ = 0;
            emit(block_);
        }
    }
}

void BlockCutter::flush(const Emit& emit) {
    // Rounds down: 5 pending bytes give 2 samples.
    const std::size_t samples = filled_ / 2;
    filled_ = 0;
    if (samples == 0) {
        return;
    }
    std::memcpy(block_.data(), pending_.data(), 2 * samples);
    emit(std::span<const std::int16_t>(block_.data(), samples));
}

}  // namespace tarnview
