// Follows the receiver through each burst: the picture quality before it, the frames it takes
// to come back, and whether the level bar and the other displays came back with it.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "core/receiver_state.h"
#include "frontend/receiver.h"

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
// Level bar height difference, in pixels, that still counts as the same height.
inline constexpr int kLevelBarTolerance = 4;

struct KindTally {
    int bursts = 0;
    // recoveryHistogram[n]: bursts back within 1 dB on the n-th frame after the end (1-based).
    std::array<int, kWatchedFrames + 1> recoveryHistogram{};
    int notRecovered = 0;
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

    // After every packet and every frame, from the receiver's observer.
    void packetDone();
    void frameDone(double alignedPsnrDb);

    const std::array<KindTally, kBurstKinds>& tallies() const { return tallies_; }
    // Packets at which levelSmoothed, waterfallLevel, frequencyTrack or chartLastY was not
    // finite, over the whole run.
    std::int64_t nonFinitePackets() const { return nonFinitePackets_; }

  private:
    enum class Phase { kIdle, kInBurst, kRecovering };

    bool stateFinite() const;
    int levelBarGreenHeight() const;
    void checkDisplays();
    void finish();

    const Receiver& receiver_;
    std::ostream* log_;
    std::array<KindTally, kBurstKinds> tallies_{};
    std::array<double, 3> recent_{};  // aligned PSNR of the last three frames
    int recentCount_ = 0;
    std::int64_t nonFinitePackets_ = 0;
    std::int32_t lastWaterfallRow_ = 0;
    bool waterfallMoved_ = false;  // at the last packet

    Phase phase_ = Phase::kIdle;
    BurstKind kind_ = BurstKind::kSilence;
    double baselineDb_ = 0.0;
    int barBefore_ = 0;
    int barAtCheck_ = 0;
    bool nonFiniteSinceStart_ = false;
    int framesAfter_ = 0;
    std::array<double, kWatchedFrames> after_{};
    bool displaysChecked_ = false;
    bool displaysBack_ = false;
};

}  // namespace tarnview
