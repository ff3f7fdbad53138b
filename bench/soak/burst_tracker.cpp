#include "burst_tracker.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace tarnview {

namespace {

constexpr Rgb kBarGreen = rgb(0, 128, 0);
constexpr double kRecoveryMarginDb = 1.0;

}  // namespace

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
    const ReceiverState& state = receiver_.state();
    return std::isfinite(state.levelSmoothed) && std::isfinite(state.waterfallLevel) &&
           std::isfinite(state.frequencyTrack) && std::isfinite(state.chartLastY);
}

int BurstTracker::levelBarGreenHeight() const {
    const Canvas& bar = receiver_.levelBar();
    int height = 0;
    for (int y = 0; y < bar.height(); ++y) {
        height += bar.pixel(0, y) == kBarGreen ? 1 : 0;
    }
    return height;
}

void BurstTracker::burstStarted(BurstKind kind) {
    if (phase_ != Phase::kIdle) {
        finish();
    }
    kind_ = kind;
    phase_ = Phase::kInBurst;
    const auto [a, b, c] = recent_;
    baselineDb_ = recentCount_ == 3
                      ? std::max(std::min(a, b), std::min(std::max(a, b), c))
                      : recent_[static_cast<std::size_t>(std::max(recentCount_ - 1, 0))];
    barBefore_ = levelBarGreenHeight();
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
    const std::int32_t row = receiver_.state().waterfallRow;
    waterfallMoved_ = row != lastWaterfallRow_;
    lastWaterfallRow_ = row;
}

void BurstTracker::checkDisplays() {
    barAtCheck_ = levelBarGreenHeight();
    displaysBack_ = stateFinite() && waterfallMoved_;
    displaysChecked_ = true;
}

void BurstTracker::frameDone(double alignedPsnrDb) {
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
    // burst that is its height before; a carrier or clock change moves the quality ratio the
    // bar shows (it is a tuning aid), so there it is the height the bar settles at.
    const int barReference = isLasting(kind_) ? levelBarGreenHeight() : barBefore_;
    const bool barBack = std::abs(barAtCheck_ - barReference) <= kLevelBarTolerance;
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
        *log_ << "; level bar " << barBefore_ << " -> " << barAtCheck_ << " px"
              << (nonFiniteSinceStart_ ? ", display value not finite" : "")
              << (waterfallMoved_ ? "" : ", waterfall stopped") << '\n';
    }
    phase_ = Phase::kIdle;
}

}  // namespace tarnview
