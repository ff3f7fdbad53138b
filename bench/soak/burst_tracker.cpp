// SPDX-License-Identifier: GPL-3.0-or-later
#include "burst_tracker.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>
#include <tuple>

namespace tarnview {

namespace {

// Judges how the receiver comes through each burst and adds the verdict to a tally per kind.
// burstStarted() freezes the references (median PSNR, bar range, band threshold) and enters
// kInBurst, burstEnded() moves on to kRecovering, and ten frames later finish() files the result
// and returns to kIdle. The histories of PSNR and bar height advance in every phase, while band
// references are taken only when idle. For one packet, packetDone() has to come before
// frameDone(), because the display check reads what it stored.
constexpr Rgb kBarGreen = rgb(0, 128, 0);
// A frame is back when it lies at most this far below the reference: against 28.0 dB, 27.2 counts
// and 26.9 does not.
constexpr double kRecoveryMarginDb = 1.0;

}  // namespace

// The answer decides how finish() judges a burst: lasting kinds get the bar range after settling
// and no band histogram, short ones the range from before.
bool isLasting(BurstKind kind) {
    return kind == BurstKind::kCarrierJump || kind == BurstKind::kClockChange;
}

std::string_view burstName(BurstKind kind) {
    switch (kind) {
        case BurstKind::kSilence:
            return "silence (radio hiss at -90 dBFS)";
        case BurstKind::kZeros:
            return "digital zeros";
        case BurstKind::kClipping:
            return "full-scale clipping (+20 dB)";
        case BurstKind::kNoise:
            return "white noise, no signal";
        case BurstKind::kCarrierJump:
            return "carrier jump 25 Hz (lasting)";
        case BurstKind::kClockChange:
            return "clock ratio 1.0 <-> 1.001 (lasting, slider unmoved)";
    }
    return "";
}

bool BurstTracker::stateFinite() const {
    return std::isfinite(receiver_.levelBar().levelSmoothed()) &&
           std::isfinite(receiver_.waterfall().waterfallLevel()) &&
           std::isfinite(receiver_.alignment().frequencyTrack) &&
           std::isfinite(receiver_.frequencyChart().chartLastY());
}

// Reads the height off the drawn canvas: only pixels of column 0 that equal kBarGreen exactly
// count, so the constant must match the colour the bar is drawn in.
int BurstTracker::levelBarGreenHeight() const {
    const Canvas& bar = receiver_.levelBar().canvas();
    int height = 0;
    for (int y = 0; y < bar.height(); ++y) {
        height += bar.pixel(0, y) == kBarGreen ? 1 : 0;
    }
    return height;
}

std::pair<int, int> BurstTracker::recentBarRange() const {
    const auto [low, high] = std::minmax_element(barHeights_.begin(), barHeights_.end());
    return {*low, *high};
}

void BurstTracker::burstStarted(BurstKind kind) {
    // A burst still being watched is closed with the frames it has. This must come first, because
    // finish() reads the kind, baseline and counters overwritten below.
    if (phase_ != Phase::kIdle) {
        finish();
    }
    kind_ = kind;
    phase_ = Phase::kInBurst;
    const auto [a, b, c] = recent_;
    // Median of three without a sort: for 30, 20 and 25 dB it is max(20, min(30, 25)) = 25, so one
    // odd frame cannot move the baseline. With one or two frames the latest stands in, with none
    // the initial 0.
    baselineDb_ = recentCount_ == 3
                      ? std::max(std::min(a, b), std::min(std::max(a, b), c))
                      : recent_[static_cast<std::size_t>(std::max(recentCount_ - 1, 0))];
    barBefore_ = levelBarGreenHeight();
    std::tie(barBeforeLow_, barBeforeHigh_) = recentBarRange();
    bandThreshold_ = kBandDamageFactor *
                     static_cast<double>(std::accumulate(slotReference_.begin(),
                                                         slotReference_.end(), std::int64_t{0})) /
                     static_cast<double>(slotReference_.size());
    bandsAfter_ = 0;
    lastDamagedBand_ = 0;
    nonFiniteSinceStart_ = false;
    framesAfter_ = 0;
    displaysChecked_ = false;
    displaysBack_ = false;
}

void BurstTracker::burstEnded() {
    if (phase_ == Phase::kInBurst) {
        phase_ = Phase::kRecovering;
    }
}

void BurstTracker::packetDone() {
    const bool finite = stateFinite();
    if (!finite) {
        ++nonFinitePackets_;
        nonFiniteSinceStart_ = true;
    }
    const std::int32_t row = receiver_.waterfall().waterfallRow();
    waterfallMoved_ = row != lastWaterfallRow_;
    lastWaterfallRow_ = row;
    barHeights_[barNext_] = levelBarGreenHeight();
    barNext_ = (barNext_ + 1) % barHeights_.size();
}

void BurstTracker::bandDone(int slot, std::int64_t squares) {
    // Slot errors are recorded only while idle, so neither the burst nor its recovery can raise
    // the threshold it is judged by.
    if (phase_ == Phase::kIdle) {
        slotReference_[static_cast<std::size_t>(slot)] = squares;
        return;
    }
    if (phase_ != Phase::kRecovering || bandsAfter_ >= kWatchedBands) {
        return;
    }
    ++bandsAfter_;
    // Keeps the latest damaged band, not the first clean one: with damage at bands 2 and 5 the
    // result is 5, although 3 and 4 were clean.
    if (static_cast<double>(squares) > bandThreshold_) {
        lastDamagedBand_ = bandsAfter_;
    }
}

void BurstTracker::checkDisplays() {
    barAtCheck_ = levelBarGreenHeight();
    displaysBack_ = stateFinite() && waterfallMoved_;
    displaysChecked_ = true;
}

void BurstTracker::frameDone(double alignedPsnrDb) {
    // The history advances during bursts and recovery too, so the next baseline comes from the
    // three frames just before that burst.
    if (recentCount_ < 3) {
        recent_[static_cast<std::size_t>(recentCount_)] = alignedPsnrDb;
        ++recentCount_;
    } else {
        std::rotate(recent_.begin(), recent_.begin() + 1, recent_.end());
        recent_[2] = alignedPsnrDb;
    }
    if (phase_ != Phase::kRecovering) {
        return;
    }
    after_[static_cast<std::size_t>(framesAfter_)] = alignedPsnrDb;
    ++framesAfter_;
    if (framesAfter_ == kDisplayCheckFrame) {
        checkDisplays();
    }
    if (framesAfter_ == kWatchedFrames) {
        finish();
    }
}

void BurstTracker::finish() {
    KindTally& tally = tallies_[static_cast<std::size_t>(kind_)];
    ++tally.bursts;
    double reference = baselineDb_;
    // after_ counts from 0, so frames 6 to 10 are elements 5 to 9, and the median of the five is
    // element 2. A burst cut short before frame 10 keeps its baseline as the reference.
    if (kind_ == BurstKind::kClockChange && framesAfter_ >= kSettledLast) {
        std::array<double, kSettledLast - kSettledFirst + 1> settled{};
        std::copy(after_.begin() + (kSettledFirst - 1), after_.begin() + kSettledLast,
                  settled.begin());
        std::sort(settled.begin(), settled.end());
        reference = settled[settled.size() / 2];
        tally.settledSum += reference;
    }
    tally.baselineSum += baselineDb_;
    int recoveredAt = 0;
    // The first frame within the margin decides, and a later drop does not undo it; 0 is left to
    // mean that no frame came back.
    for (int n = 0; n < framesAfter_ && recoveredAt == 0; ++n) {
        if (after_[static_cast<std::size_t>(n)] >= reference - kRecoveryMarginDb) {
            recoveredAt = n + 1;
        }
    }
    if (recoveredAt > 0) {
        ++tally.recoveryHistogram[static_cast<std::size_t>(recoveredAt)];
    } else {
        ++tally.notRecovered;
    }
    // The bar must stand where the signal puts it, not where the burst left it: for a short
    // burst that is the range it moved in before; a carrier or clock change moves the quality
    // ratio the bar shows (it is a tuning aid), so there it is the range it settles in. A range,
    // because at a low quality ratio the bar jitters by several pixels from packet to packet.
    const auto [barLow, barHigh] =
        isLasting(kind_) ? recentBarRange() : std::pair{barBeforeLow_, barBeforeHigh_};
    const bool barBack =
        barAtCheck_ >= barLow - kLevelBarTolerance && barAtCheck_ <= barHigh + kLevelBarTolerance;
    if (!isLasting(kind_)) {
        ++tally.bandRecoveryHistogram[static_cast<std::size_t>(lastDamagedBand_)];
    }
    if (displaysChecked_ && displaysBack_ && barBack && !nonFiniteSinceStart_) {
        ++tally.displaysBack;
    }
    tally.barBeforeSum += barBefore_;
    tally.barAfterSum += barAtCheck_;
    if (log_ != nullptr) {
        *log_ << "soak: " << burstName(kind_) << ": reference " << reference
              << " dB, back at frame " << recoveredAt << ", PSNR after:";
        for (int n = 0; n < framesAfter_; ++n) {
            *log_ << ' ' << std::round(10.0 * after_[static_cast<std::size_t>(n)]) / 10.0;
        }
        if (!isLasting(kind_)) {
            *log_ << "; last damaged band " << lastDamagedBand_;
        }
        *log_ << "; carrier " << tunedCarrierHz(receiver_.settings()) << " Hz, clock correction "
              << static_cast<double>(receiver_.settings().clockCorrection) << ", preamble at "
              << receiver_.alignment().syncPosition;
        *log_ << "; level bar " << barBefore_ << " (" << barLow << ".." << barHigh << ") -> "
              << barAtCheck_ << " px" << (nonFiniteSinceStart_ ? ", display value not finite" : "")
              << (waterfallMoved_ ? "" : ", waterfall stopped") << '\n';
    }
    phase_ = Phase::kIdle;
}

}  // namespace tarnview
