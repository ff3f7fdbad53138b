#include "engine/frame_aligner.h"

#include <algorithm>
#include <cstdlib>

namespace tarnview {

namespace {

constexpr int kShownColumns = 2 * kPixelsPerLine;
// The seam must stand out this far over the next strongest boundary and over the ordinary
// difference of neighbouring lines; pictures without vertical structure (colour bars) have
// no such boundary and are never moved.
constexpr double kSeamOverRunnerUp = 1.6;
constexpr double kSeamOverNeighbours = 2.5;
constexpr int kSlotsBeforeDeciding = kPacketsPerFrame - 4;

}  // namespace

double lineDifference(std::span<const Rgb, kBandColumns> a, std::span<const Rgb, kBandColumns> b) {
    long sum = 0;
    for (int x = 0; x < kShownColumns; ++x) {
        sum += std::abs(redOf(a[x]) - redOf(b[x])) + std::abs(greenOf(a[x]) - greenOf(b[x])) +
               std::abs(blueOf(a[x]) - blueOf(b[x]));
    }
    return static_cast<double>(sum) / (3.0 * kShownColumns);
}

void FrameAligner::forget() {
    slots_ = {};
    within_ = 0.0;
    withins_ = 0;
}

std::optional<std::int32_t> FrameAligner::addPacket(std::int32_t framePacket, bool follows,
                                                    Line first, Line second, Line third) {
    within_ += lineDifference(first, second) + lineDifference(second, third);
    withins_ += 2;
    Slot& slot = slots_[(framePacket - 1) % kPacketsPerFrame];
    if (follows) {
        slot.seam += lineDifference(lastLine_, first);
        slot.seams += 1;
    }
    std::copy(third.begin(), third.end(), lastLine_.begin());

    // A receiver started with the signal distrusts its first packets, so a frame's first
    // slots may still be empty when it completes; deciding then keeps the next frame whole.
    const auto seen =
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.seams > 0; });
    if (seen < kSlotsBeforeDeciding) {
        return std::nullopt;
    }
    int best = 0;
    double bestSeam = -1.0;
    double runnerUp = -1.0;
    for (int i = 0; i < kPacketsPerFrame; ++i) {
        if (slots_[i].seams == 0) {
            continue;
        }
        const double seam = slots_[i].seam / slots_[i].seams;
        if (seam > bestSeam) {
            runnerUp = bestSeam;
            bestSeam = seam;
            best = i;
        } else if (seam > runnerUp) {
            runnerUp = seam;
        }
    }
    const double neighbours = within_ / withins_;
    if (bestSeam < kSeamOverRunnerUp * runnerUp || bestSeam < kSeamOverNeighbours * neighbours) {
        return std::nullopt;
    }
    // The seam's packet sits in slot best + 1; skipping `best` packets moves every later packet
    // that many slots up, and a countdown c skips ceil(c / 3) - 1 packets.
    forget();
    if (best == 0) {
        return std::nullopt;
    }
    return kLinesPerPacket * (best + 1);
}

}  // namespace tarnview
