// SPDX-License-Identifier: GPL-3.0-or-later
// Follows the receiver through each burst: the picture quality before it, the frames it takes
// to come back, and whether the level bar and the other displays came back with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <utility>

#include "core/reception_settings.h"
#include "engine/receiver.h"

namespace tarnview {

enum class BurstKind { kSilence, kZeros, kClipping, kNoise, kCarrierJump, kClockChange };
inline constexpr int kBurstKinds = 6;
std::string_view burstName(BurstKind kind);
// Carrier jumps and clock changes stay until the next of their kind.
bool isLasting(BurstKind kind);

// Frames after a burst's end that are watched; a picture not back by then counts as not
// recovered.
inline constexpr int kWatchedFrames = 10;
// For the clock change the slider stays put, so the picture settles at a new level; that level
// is the median of these frames after the change.
inline constexpr int kSettledFirst = 6, kSettledLast = 10;
// The displays are checked when this frame after the burst's end completes.
inline constexpr int kDisplayCheckFrame = 3;
// How far, in pixels, the level bar may stand outside the range it covered over the last
// packets of the reference (that many packets: one frame's worth).
inline constexpr int kLevelBarTolerance = 4;
inline constexpr int kLevelBarWindow = 32;
// Packets drawn after a short burst's end that are checked band by band, and how much worse
// than the mean band of the frame before the burst a band may be and still count as back
// (about 5 dB; bands of one clean frame differ by up to 3 times, more with a clock error).
inline constexpr int kWatchedBands = 64;
inline constexpr double kBandDamageFactor = 3.0;

struct KindTally {
    int bursts = 0;
    // recoveryHistogram[n]: bursts back within 1 dB on the n-th frame after the end (1-based).
    std::array<int, kWatchedFrames + 1> recoveryHistogram{};
    int notRecovered = 0;
    // bandRecoveryHistogram[n]: short bursts whose last damaged band was the n-th packet drawn
    // after the end (0: none was damaged).
    std::array<int, kWatchedBands + 1> bandRecoveryHistogram{};
    int displaysBack = 0;       // bursts after which every display check passed
    double baselineSum = 0.0;   // of the reference PSNR, for the mean
    double settledSum = 0.0;    // clock change: of the new settled level
    double barBeforeSum = 0.0;  // level bar green height before the burst, pixels
    double barAfterSum = 0.0;   // and at the display check
};

class BurstTracker {
  public:
    // `log`, when given, gets one line per burst with the PSNR of every watched frame.
    BurstTracker(const Receiver& receiver, std::ostream* log) : receiver_(receiver), log_(log) {}

    // Called before the block that holds the burst's first sample / after the block that holds
    // its last (at once for the lasting changes).
    void burstStarted(BurstKind kind);
    void burstEnded();

    // After every packet and every frame, from the receiver's observer; bandDone after a drawn
    // packet with the squared error of its band, frame slot `slot`.
    void packetDone();
    void bandDone(int slot, std::int64_t squares);
    void frameDone(double alignedPsnrDb);

    const std::array<KindTally, kBurstKinds>& tallies() const { return tallies_; }
    // Packets at which levelSmoothed, waterfallLevel, frequencyTrack or chartLastY was not
    // finite, over the whole run.
    std::int64_t nonFinitePackets() const { return nonFinitePackets_; }

  private:
    enum class Phase { kIdle, kInBurst, kRecovering };

    bool stateFinite() const;
    int levelBarGreenHeight() const;
    std::pair<int, int> recentBarRange() const;
    void checkDisplays();
    void finish();

    const Receiver& receiver_;
    std::ostream* log_;
    std::array<KindTally, kBurstKinds> tallies_{};
    std::array<double, 3> recent_{};  // aligned PSNR of the last three frames
    int recentCount_ = 0;
    std::int64_t nonFinitePackets_ = 0;
    std::int32_t lastWaterfallRow_ = 0;
    bool waterfallMoved_ = false;                    // at the last packet
    std::array<int, kLevelBarWindow> barHeights_{};  // the latest packets, oldest overwritten
    std::size_t barNext_ = 0;
    // Band error of each frame slot at its latest drawing before the burst; their mean sets
    // the damage threshold.
    std::array<std::int64_t, kPacketsPerFrame> slotReference_{};

    Phase phase_ = Phase::kIdle;
    BurstKind kind_ = BurstKind::kSilence;
    double baselineDb_ = 0.0;
    int barBefore_ = 0;
    int barBeforeLow_ = 0, barBeforeHigh_ = 0;  // range over the window before the burst
    int barAtCheck_ = 0;
    double bandThreshold_ = 0.0;  // squared error above which a band counts as damaged
    int bandsAfter_ = 0;
    int lastDamagedBand_ = 0;
    bool nonFiniteSinceStart_ = false;
    int framesAfter_ = 0;
    std::array<double, kWatchedFrames> after_{};
    bool displaysChecked_ = false;
    bool displaysBack_ = false;
};

}  // namespace tarnview
