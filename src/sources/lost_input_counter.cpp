// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lost_input_counter.h"

#include <algorithm>
#include <span>

#include "core/constants.h"

namespace tarnview {

LostInputCounter::LostInputCounter(std::int64_t toleranceSamples, std::int64_t windowMicroseconds)
    : toleranceSamples_(toleranceSamples), windowMicroseconds_(windowMicroseconds) {}

bool LostInputCounter::record(std::int64_t atMicroseconds, std::size_t samples) {
    if (!started_) {
        // Empty reads before the stream runs say nothing about when it started; the first
        // samples were captured before their read, so the clock starts counting after them.
        if (samples == 0) {
            return false;
        }
        started_ = true;
        startMicroseconds_ = atMicroseconds;
        windowStartMicroseconds_ = atMicroseconds;
        return false;
    }
    receivedSamples_ += static_cast<std::int64_t>(samples);
    const std::int64_t expected =
        (atMicroseconds - startMicroseconds_) * std::int64_t{kSampleRate} / 1'000'000;
    const std::int64_t deficit = expected - receivedSamples_;
    if (atMicroseconds - windowStartMicroseconds_ < windowMicroseconds_) {
        windowFloor_ = std::min(windowFloor_, deficit);
        return false;
    }
    const bool newGap = closeWindow();
    windowStartMicroseconds_ = atMicroseconds;
    windowFloor_ = deficit;
    return newGap;
}

// The level follows the windows, so slow clock drift and latency changes below the tolerance
// never add up to a gap.
bool LostInputCounter::closeWindow() {
    const std::int64_t floor = windowFloor_;
    bool newGap = false;
    if (recentCount_ > 0) {
        const auto recent = std::span(recentFloors_).first(recentCount_);
        const std::int64_t level = gapGrowing_ ? recent.back() : *std::ranges::min_element(recent);
        const std::int64_t rise = floor - level;
        const bool counts = rise > toleranceSamples_ || (gapGrowing_ && rise > 0);
        if (counts) {
            lostSamples_ += rise;
            if (!gapGrowing_) {
                ++gaps_;
                newGap = true;
            }
            // Everything before the gap is history now: the level starts again after it.
            recentCount_ = 0;
        }
        gapGrowing_ = counts && rise > toleranceSamples_;
    }
    if (recentCount_ == recentFloors_.size()) {
        std::shift_left(recentFloors_.begin(), recentFloors_.end(), 1);
        --recentCount_;
    }
    recentFloors_[recentCount_++] = floor;
    return newGap;
}

}  // namespace tarnview
