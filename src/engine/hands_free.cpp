// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/hands_free.h"

#include <algorithm>
#include <cmath>

#include "equaliser/training.h"

namespace tarnview {

namespace {

// A preamble that stands this far above the mean of all positions is a signal, not noise: on
// white noise the best of some 2300 positions stands about 4 times above the mean (5.5 at most
// in 200 searches), a transmission 150 Hz off at 3 dB SNR still 9 times.
constexpr double kSignalPeakToMean = 8.0;
// Two searches in a row must agree this closely before the carrier moves.
constexpr double kCandidateAgreementHz = 8.0;
// Packets that training must distrust before a search, and the wait after a retune, while the
// frequency estimator and the equaliser settle.
constexpr int kUntrustedBeforeSearch = 2;
constexpr int kSettlePackets = 3;
// While training trusts the packets, an offset the frequency track shows beyond this is tuned
// out to the nearest whole-cycle step (3.27 Hz), which keeps the offset the estimator sees
// within 2.5 Hz: a step of 30 Hz then stays inside its ±32 Hz. The estimates lag the retune by
// the packets the buffer holds, so the next retune waits for them.
constexpr double kFollowOffsetHz = 2.5;
constexpr int kFollowSettlePackets = 4;
// Share of the peak's distance from the sample grid made good per packet, and the most the
// peak may move per packet (baseband samples); the positions lag three packets behind.
constexpr double kTimingGain = 0.2;
constexpr double kTimingDriftLimit = 0.05;
constexpr double kFirstSteeredPosition = 1.0;
constexpr double kTimingDeadBand = 0.1;
// A change of the clock correction larger than this (in parts of 1) starts its fit afresh.
constexpr double kCleanFitStep = 20e-6;
// Packets after a distrusted one whose lines frame alignment leaves unread: the three the
// receiver holds, and one more.
constexpr std::int64_t kFrameSettlePackets = 4;
// After searches that found nothing, search less often: silence should cost nothing.
constexpr int kLongestSearchWait = 8;
// Distrusted packets in a row that end a transmission (2.4 s): a fade 15 dB deep at 0.2 Hz
// costs at most four. Whatever comes next may have another frame phase and clock.
constexpr int kEndOfTransmission = 8;

// Within a tenth of a sample the picture loses nothing measurable, and the fitted position
// wanders that much with the picture's content.
double timingOffGrid(double distance) {
    return std::copysign(std::max(0.0, std::fabs(distance) - kTimingDeadBand), distance);
}

}  // namespace

double packetWholeCarrierStep(double carrierHz) {
    const double cycles = std::round(carrierHz * kSamplesPerPacket / kSampleRate);
    return kTwoPi * cycles / kSamplesPerPacket;
}

double tunedCarrierHz(const ReceptionSettings& settings) {
    return settings.carrierPhaseStep * kSampleRate / kTwoPi;
}

void HandsFree::setSettings(const HandsFreeSettings& settings) {
    if (settings.carrier && !settings_.carrier) {
        untrustedRun_ = 0;
        searchHoldOff_ = 0;
        failedSearches_ = 0;
        haveCandidate_ = false;
    }
    if (settings.clock && !settings_.clock) {
        clockTracker_.forget();
        clockError_.reset();
    }
    if (settings.frame && !settings_.frame) {
        frameAligner_.forget();
        lastTrustedDrawn_ = -1;
        watchFramesFrom_ = 0;
    }
    settings_ = settings;
}

// The transmission ended: what the clock fit and the frame slots hold belongs to it. The
// settings stay, so a sender that resumes costs nothing, and the next one starts as a fresh
// start does.
void HandsFree::startAfresh() {
    clockTracker_.forget();
    clockError_.reset();
    frameAligner_.forget();
    lastTrustedDrawn_ = -1;
}

void HandsFree::userAlignedFrame() {
    settings_.frame = false;
}
void HandsFree::userTunedCarrier() {
    settings_.carrier = false;
}
void HandsFree::userSetClock() {
    settings_.clock = false;
}

std::optional<std::int32_t> HandsFree::afterPacket(const PacketOutcome& outcome,
                                                   ReceptionSettings& reception) {
    const bool trusted = outcome.agreementCount > kTrainingThreshold;
    lostRun_ = trusted ? 0 : lostRun_ + 1;
    if (trusted && !outcome.heldAlignment) {
        lastTrusted_ = outcome.packet;
    }
    if (lostRun_ == kEndOfTransmission) {
        startAfresh();
    }
    if (settings_.carrier) {
        acquireCarrier(outcome, reception, trusted);
    }
    if (settings_.clock) {
        trackClock(outcome, reception, trusted);
    }
    if (settings_.frame) {
        return alignFrame(outcome, trusted);
    }
    return std::nullopt;
}

void HandsFree::acquireCarrier(const PacketOutcome& outcome, ReceptionSettings& reception,
                               bool trusted) {
    untrustedRun_ = trusted ? 0 : untrustedRun_ + 1;
    // A search looks at the last two packets and needs two distrusted ones in a row, so only
    // those are kept: a locked receiver copies nothing.
    if (!trusted) {
        carrierSearch_.takePacket(outcome.audio);
    }
    if (searchHoldOff_ > 0) {
        --searchHoldOff_;
        return;
    }
    // The smoothed track says an offset is there to stay; the packet's own estimate says how
    // large it is now, ahead of the track after a step and free of an offset already tuned out,
    // which the track still holds a share of.
    if (trusted && std::fabs(outcome.frequencyTrack) > kFollowOffsetHz &&
        std::fabs(outcome.frequencyEstimate) > kFollowOffsetHz &&
        std::signbit(outcome.frequencyEstimate) == std::signbit(outcome.frequencyTrack)) {
        reception.carrierPhaseStep =
            packetWholeCarrierStep(std::clamp(tunedCarrierHz(reception) - outcome.frequencyEstimate,
                                              reception.carrierFrequency - kCarrierReachHz,
                                              reception.carrierFrequency + kCarrierReachHz));
        searchHoldOff_ = kFollowSettlePackets;
        return;
    }
    if (untrustedRun_ < kUntrustedBeforeSearch) {
        haveCandidate_ = false;
        return;
    }
    const CarrierFinding finding = carrierSearch_.search(reception.carrierPhaseStep);
    if (finding.peakToMean < kSignalPeakToMean) {
        // Nothing but noise or silence: keep the tuning and look again later.
        haveCandidate_ = false;
        failedSearches_ = std::min(failedSearches_ + 1, kLongestSearchWait);
        searchHoldOff_ = failedSearches_;
        return;
    }
    failedSearches_ = 0;
    const double foundHz = tunedCarrierHz(reception) + finding.offsetHz;
    if (!haveCandidate_ || std::fabs(foundHz - candidateHz_) > kCandidateAgreementHz) {
        haveCandidate_ = true;
        candidateHz_ = foundHz;
        return;
    }
    // Half a whole-cycle step inside the reach, so that rounding to whole cycles stays within.
    const double reach = kCarrierReachHz - 0.5 * kSampleRate / kSamplesPerPacket;
    const double carrierHz =
        std::clamp(0.5 * (foundHz + candidateHz_), reception.carrierFrequency - reach,
                   reception.carrierFrequency + reach);
    reception.carrierPhaseStep = packetWholeCarrierStep(carrierHz);
    // Positions found before the retune may sit a fraction of a sample apart from later ones.
    clockTracker_.restartAfterStep(outcome.packet);
    haveCandidate_ = false;
    searchHoldOff_ = kSettlePackets;
    untrustedRun_ = 0;
}

void HandsFree::trackClock(const PacketOutcome& outcome, ReceptionSettings& reception,
                           bool trusted) {
    // With the correlator off the alignment is held, so the peak says nothing about the clock.
    clockTracker_.noteCorrection(outcome.packet, reception.clockCorrection);
    if (!trusted || !reception.correlatorOn || outcome.heldAlignment) {
        return;
    }
    const std::optional<ClockFit> fit = clockTracker_.addPacket(outcome.packet, outcome.searchPeak);
    if (!fit) {
        return;
    }
    // A large step leaves the fit's older points resampled at another rate, which the
    // bookkeeping of the corrections follows only approximately: start a clean fit.
    const long double before = clockError_.value_or(reception.clockCorrection);
    if (std::fabs(static_cast<double>(fit->error - before)) > kCleanFitStep) {
        clockTracker_.restartAfterStep(outcome.packet);
    }
    clockError_ = fit->error;
    // The picture is sharpest with the preamble peak on a baseband sample, where a sender with
    // the same clock puts it; a correction a little off the sender's clock moves the peak there,
    // a fraction of the distance per packet, and returns to the clock as the peak arrives. The
    // first and last positions are avoided: wandering past the end of the search range would
    // slip the frame by a packet.
    double target = std::clamp(std::round(fit->position), kFirstSteeredPosition,
                               kBasebandPerPacket - 1.0 - kFirstSteeredPosition);
    // A sender at the end of the correction's range leaves room to move the peak one way only:
    // towards the grid point on that side.
    const double room = static_cast<double>(kClockCorrectionLimit - std::fabs(*clockError_));
    const double towards = fit->position - target;
    if (room < kTimingDriftLimit / kBasebandPerPacket && std::fabs(towards) > kTimingDeadBand &&
        std::signbit(towards) == std::signbit(static_cast<double>(*clockError_))) {
        target += std::copysign(1.0, towards);
    }
    const double offGrid = timingOffGrid(fit->position - target);
    const double drift = std::clamp(kTimingGain * offGrid, -kTimingDriftLimit, kTimingDriftLimit);
    reception.clockCorrection =
        std::clamp(*clockError_ + static_cast<long double>(drift / kBasebandPerPacket),
                   -kClockCorrectionLimit, kClockCorrectionLimit);
}

std::optional<std::int32_t> HandsFree::alignFrame(const PacketOutcome& outcome, bool trusted) {
    if (!trusted) {
        lastTrustedDrawn_ = -1;
        watchFramesFrom_ = outcome.packet + kFrameSettlePackets;
        frameAligner_.discardPending();
        return std::nullopt;
    }
    if (!outcome.drawn) {
        return std::nullopt;
    }
    // The first packets drawn after a fade still hold lines decoded from it: their boundaries
    // would look like seams.
    if (outcome.packet < watchFramesFrom_) {
        return std::nullopt;
    }
    const PictureStage& picture = *outcome.picture;
    const bool follows = lastTrustedDrawn_ == outcome.packet - 1;
    lastTrustedDrawn_ = outcome.packet;
    // The frame moves without skipping a packet, so the next one still follows this one.
    return frameAligner_.addPacket(picture.framePacket(), follows, picture.decodedLine(0),
                                   picture.decodedLine(1), picture.decodedLine(2));
}

}  // namespace tarnview
