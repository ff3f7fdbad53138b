// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/frame_aligner.h"

#include <algorithm>
#include <cstdlib>

namespace tarnview {

namespace {

constexpr int kShownColumns = 2 * kPixelsPerLine;
// Lines are compared by the means of blocks of 8 columns: vertical structure lies mostly in
// the coarse detail, while noise falls by a factor of about 3.
constexpr int kBlockColumns = 8;
// The seam must stand out this far over the next strongest boundary and over the ordinary
// difference of neighbouring lines beside it; pictures without vertical structure (colour
// bars) have no such boundary and are never moved. Beside it, because a slow fade lifts the
// differences of every line it spoils, and at 0.2 Hz it spoils the same slots every frame.
constexpr double kSeamOverRunnerUp = 1.6;
constexpr double kSeamOverNeighbours = 2.5;
// Below one level the neighbours are too alike for a ratio to mean anything.
constexpr double kLeastNeighbours = 1.0;
// Lines are compared by luminance alone, weighed as the colour matrix weighs it (0.3, 0.6,
// 0.1), in whole numbers. The colour differences are sent once per packet for all three of its
// lines, so whatever disturbs them (an interfering tone does, differently in every packet)
// marks every boundary between packets and none inside one.
constexpr long kRed = 3;
constexpr long kGreen = 6;
constexpr long kBlue = 1;
constexpr double kWeights = 10.0;

}  // namespace

double lineDifference(std::span<const Rgb, kBandColumns> a, std::span<const Rgb, kBandColumns> b) {
    long sum = 0;
    for (int block = 0; block < kShownColumns; block += kBlockColumns) {
        long luminance = 0;
        for (int x = block; x < block + kBlockColumns; ++x) {
            luminance += kRed * (redOf(a[x]) - redOf(b[x])) +
                         kGreen * (greenOf(a[x]) - greenOf(b[x])) +
                         kBlue * (blueOf(a[x]) - blueOf(b[x]));
        }
        sum += std::labs(luminance);
    }
    return static_cast<double>(sum) / (kWeights * kShownColumns);
}

void FrameAligner::forget() {
    slots_ = {};
    pendingCount_ = 0;
}

void FrameAligner::commit(const Observation& observation) {
    // The newest frames weigh most, so a slip of the sender's frame shows within a frame.
    const auto blend = [](double kept, int count, double value) {
        return count == 0 ? value : 0.5 * (kept + value);
    };
    Slot& slot = slots_[observation.slot];
    slot.within = blend(slot.within, slot.withins, observation.within);
    slot.withins += 1;
    if (observation.hasSeam) {
        slot.seam = blend(slot.seam, slot.seams, observation.seam);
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
    double bestScore = -1.0;
    double runnerUp = -1.0;
    for (int i = 0; i < kPacketsPerFrame; ++i) {
        // The four differences inside the packets on either side of the boundary.
        const double neighbours =
            std::max(kLeastNeighbours,
                     0.25 * (slots_[i].within +
                             slots_[(i + kPacketsPerFrame - 1) % kPacketsPerFrame].within));
        const double score = slots_[i].seam / neighbours;
        if (score > bestScore) {
            runnerUp = bestScore;
            bestScore = score;
            best = i;
        } else if (score > runnerUp) {
            runnerUp = score;
        }
    }
    if (bestScore < kSeamOverRunnerUp * runnerUp || bestScore < kSeamOverNeighbours) {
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
