// SPDX-License-Identifier: GPL-3.0-or-later
// Hands-free reception: between packets, reads what the packet produced and acts through the
// settings a user can change (the tuned carrier, clockCorrection) and by moving the frame the
// picture shows. Switched off, it reads and writes nothing, so the receiver gives exactly the bits
// it gives without it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/constants.h"
#include "core/reception_settings.h"
#include "engine/carrier_search.h"
#include "engine/clock_tracker.h"
#include "engine/frame_aligner.h"
#include "picture/picture_stage.h"

namespace tarnview {

struct HandsFreeSettings {
    bool carrier = false;  // find a carrier up to ±230 Hz away and retune to it
    bool clock = false;    // follow the sender's sample clock
    bool frame = false;    // put the sender's top line at the top

    bool any() const { return carrier || clock || frame; }
    static HandsFreeSettings all() { return {true, true, true}; }
};

// The tuned carrier may move as far as the Carrier tune slider reaches, rounded up.
inline constexpr double kCarrierReachHz = 230.0;

// What one completed packet produced, as hands-free reads it.
struct PacketOutcome {
    std::int64_t packet = 0;
    std::int32_t agreementCount = 0;
    bool drawn = false;
    double frequencyTrack = 0.0;     // Hz, minus the offset left after the tuned carrier
    double frequencyEstimate = 0.0;  // Hz, this packet's share of the track, unsmoothed
    std::span<const double, kSamplesPerPacket> audio;
    PeakNeighbourhood searchPeak;
    // Drawn at the last trusted alignment instead of the peak found, which training distrusted.
    bool heldAlignment = false;
    const PictureStage* picture = nullptr;
};

class HandsFree {
  public:
    const HandsFreeSettings& settings() const { return settings_; }
    // Switching a part on starts it afresh, also after the user took it over.
    void setSettings(const HandsFreeSettings& settings);

    // The user moved a control that hands-free also sets: theirs is the choice from now on.
    void userAlignedFrame();
    void userTunedCarrier();
    void userSetClock();

    // Runs after every completed packet while any part is on. Returns how many packets the
    // picture's frame must move up when frame alignment found the sender's top line elsewhere.
    std::optional<std::int32_t> afterPacket(const PacketOutcome& outcome,
                                            ReceptionSettings& reception);

    // Whether a packet whose preamble peak training distrusts should be tried at the last
    // trusted alignment: while hands-free is on and that alignment is recent.
    bool holdsAlignment(std::int64_t packet) const {
        return settings_.any() && lastTrusted_ > 0 && packet - lastTrusted_ <= kHoldPackets;
    }

    // The sender's clock error as the clock fit last found it; clockCorrection differs from it
    // only while the preamble is moved onto the sample grid.
    std::optional<long double> senderClockError() const { return clockError_; }

  private:
    void acquireCarrier(const PacketOutcome& outcome, ReceptionSettings& reception, bool trusted);
    void trackClock(const PacketOutcome& outcome, ReceptionSettings& reception, bool trusted);
    std::optional<std::int32_t> alignFrame(const PacketOutcome& outcome, bool trusted);
    void startAfresh();

    // A trusted alignment this many packets old still holds: the clock moves the preamble by
    // at most 6 samples a packet at ±0.5 %, and less once corrected.
    static constexpr std::int64_t kHoldPackets = 2;

    HandsFreeSettings settings_;
    std::int64_t lastTrusted_ = 0;  // the last packet training trusted
    int lostRun_ = 0;  // packets in a row that training did not trust, whatever part is on

    CarrierSearch carrierSearch_;
    int untrustedRun_ = 0;    // packets in a row that training did not trust
    int searchHoldOff_ = 0;   // packets to wait before the next search
    int failedSearches_ = 0;  // searches in a row that found nothing
    bool haveCandidate_ = false;
    double candidateHz_ = 0.0;

    ClockTracker clockTracker_;
    std::optional<long double> clockError_;  // the sender's, as the fit last found it

    FrameAligner frameAligner_;
    std::int64_t lastTrustedDrawn_ = -1;
    std::int64_t watchFramesFrom_ = 0;  // the first packet whose lines count again
};

// The tuned carrier in hertz.
double tunedCarrierHz(const ReceptionSettings& settings);

// The oscillator starts every packet at phase 0, so a carrier is tuned only to a whole number
// of cycles per packet (steps of 8000 / 2448 = 3.27 Hz, 459 cycles at 1500 Hz): anywhere else
// the phase would jump where packets meet. The frequency estimator takes the rest.
double packetWholeCarrierStep(double carrierHz);

}  // namespace tarnview
