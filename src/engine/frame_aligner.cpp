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
    pendingCount_ = 0;
}

void FrameAligner::commit(const Observation& observation) {
    within_ += observation.within;
    withins_ += 2;
    if (observation.hasSeam) {
        // The newest frames weigh most, so a slip of the sender's frame shows within a frame.
        Slot& slot = slots_[observation.slot];
        slot.seam = slot.seams == 0 ? observation.seam : 0.5 * (slot.seam + observation.seam);
        slot.seams += 1;
    }
}

std::optional<std::int32_t> FrameAligner::addPacket(std::int32_t framePacket, bool follows,
                                                    Line first, Line second, Line third) {
    const Observation observation{
        .slot = (framePacket - 1) % kPacketsPerFrame,
        .hasSeam = follows,
        .seam = follows ? lineDifference(lastLine_, first) : 0.0,
        .within = lineDifference(first, second) + lineDifference(second, third)};
    std::copy(third.begin(), third.end(), lastLine_.begin());
    if (pendingCount_ == kLookahead) {
        commit(pending_[0]);
        std::copy(pending_.begin() + 1, pending_.end(), pending_.begin());
        --pendingCount_;
    }
    pending_[pendingCount_++] = observation;

    // Every boundary must have been seen: a strong edge inside the picture would win over a
    // seam that has not been looked at yet.
    if (std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.seams == 0; })) {
        return std::nullopt;
    }
    int best = 0;
    double bestSeam = -1.0;
    double runnerUp = -1.0;
    for (int i = 0; i < kPacketsPerFrame; ++i) {
        const double seam = slots_[i].seam;
        if (seam > bestSeam) {
            runnerUp = bestSeam;
            bestSeam = seam;
            best = i;
        } else if (seam > runnerUp) {
            runnerUp = seam;
        }
    }
    if (withins_ == 0) {
        return std::nullopt;
    }
    const double neighbours = within_ / withins_;
    if (bestSeam < kSeamOverRunnerUp * runnerUp || bestSeam < kSeamOverNeighbours * neighbours) {
        return std::nullopt;
    }
    if (best == 0) {
        return std::nullopt;  // aligned already: the boundaries stay where they are
    }
    // The seam's packet sits in slot best + 1 and belongs in slot 1. Every slot then holds
    // other lines.
    forget();
    return best;
}

}  // namespace tarnview
