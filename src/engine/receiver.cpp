// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/receiver.h"

#include "core/numeric.h"
#include "equaliser/training.h"
#include "frontend/frequency.h"
#include "frontend/preamble.h"

namespace tarnview {

Receiver::Receiver() : frequencyLabel_("Frequency offset ") {
    initialiseEqualiser(equaliser_);
}

void Receiver::feedBlock(std::span<const std::int16_t> samples) {
    resampleBlock(resampler_, settings_, samples, [this](double sample) { processSample(sample); });
}

void Receiver::processSample(double sample) {
    if (packet_.pushSample(sample)) {
        processPacket();
    }
}

// Hands-free, as a user who turns the correlator off would, draws a packet whose preamble peak
// training distrusts at the last trusted alignment: a fade or a carrier step spoils the search
// for a packet, while the sender's frame has not moved.
// Returns the agreement training finds there; the equaliser is trained there.
std::int32_t Receiver::holdTrustedAlignment() {
    resetTaps(equaliser_);
    resetFactors(equaliser_);
    alignment_.syncPosition = alignment_.manualPosition;
    return trainOnPreamble(equaliser_, packet_.basebandBuffer(), alignment_.syncPosition);
}

// The per-packet sequence. The settings are read, never written, until hands-free acts after
// the report; every other value a step keeps from packet to packet lives in its own stage.
void Receiver::processPacket() {
    packet_.convertToBaseband(settings_.carrierPhaseStep, settings_.normaliseWeight);
    const std::span<ComplexSample, kBasebandBufferLength> baseband = packet_.basebandBuffer();

    // The level and frequency steps work on the preamble found for the previous packet; only
    // the search finds this packet's position.
    const auto levelRatio =
        static_cast<float>(measureSignalQuality(baseband, alignment_.syncPosition));
    levelBar_.draw(levelRatio);

    const double estimate = estimateFrequencyOffset(baseband, alignment_.syncPosition);
    formatFrequencyLabel(estimate, frequencyLabel_);
    // The baseband turns by -estimate per audio sample, two of which make a baseband sample.
    const double correctionStep = -2.0 * estimate;
    correctFrequency(baseband, alignment_.syncPosition, correctionStep, correctionPhase_);

    alignment_.syncPosition = findPreamble(correlator_, baseband);
    // The waterfall reuses the correlator, so the powers around the peak are kept now.
    searchPeak_ = peakNeighbourhood(correlator_.powers(), alignment_.syncPosition);
    if (!settings_.correlatorOn) {
        alignment_.syncPosition = alignment_.manualPosition;
    }

    resetTaps(equaliser_);
    resetFactors(equaliser_);
    std::int32_t agreementCount = trainOnPreamble(equaliser_, baseband, alignment_.syncPosition);
    bool held = false;
    if (agreementCount <= kTrainingThreshold && settings_.correlatorOn &&
        alignment_.manualPosition != alignment_.syncPosition &&
        handsFree_.holdsAlignment(report_.packet + 1)) {
        agreementCount = holdTrustedAlignment();
        held = true;
    }
    if (agreementCount > kTrainingThreshold && settings_.correlatorOn) {
        alignment_.manualPosition = alignment_.syncPosition;
    }

    // The chart shows the track as it stood before this packet's estimate joins it.
    frequencyChart_.draw(floorToInt32(2.0 * alignment_.frequencyTrack));
    alignment_.pictureStart = 2 * kPreambleSymbols + alignment_.syncPosition;
    equalisePacket(equaliser_, baseband, equalisedBuffer_);
    alignment_.frequencyTrack = updateFrequencyTrack(alignment_.frequencyTrack, estimate);

    const bool drawn =
        picture_.drawPacketPicture(settings_, alignment_.pictureStart, baseband, equalisedBuffer_);
    const bool frameCompleted = drawn && picture_.framePacket() == kPacketsPerFrame;
    if (frameCompleted && recorder_.recordingOn()) {
        recorder_.writeFrameRecord(picture_.picture());
    }
    if (drawn) {
        waterfall_.draw(correlator_, equalisedBuffer_);
    }

    report_ = {.packet = report_.packet + 1,
               .syncPosition = alignment_.syncPosition,
               .manualPosition = alignment_.manualPosition,
               .agreementCount = agreementCount,
               .frequencyTrack = alignment_.frequencyTrack,
               .frequencyLabel = frequencyLabel_.view(),
               .levelRatio = levelRatio,
               .drawn = drawn,
               .frameCompleted = frameCompleted,
               .framePacket = picture_.framePacket(),
               .syncCountdown = picture_.syncCountdown(),
               .clockCorrection = settings_.clockCorrection,
               .carrierHz = tunedCarrierHz(settings_)};

    // Hands-free acts between packets: through the settings, as a user would, and by moving
    // the frame the picture shows.
    if (handsFree_.settings().any()) {
        const std::optional<std::int32_t> packetsUp =
            handsFree_.afterPacket({.packet = report_.packet,
                                    .agreementCount = agreementCount,
                                    .drawn = drawn,
                                    .frequencyTrack = alignment_.frequencyTrack,
                                    .frequencyEstimate = estimate * kSampleRate / kTwoPi,
                                    .audio = packet_.packetSamples(),
                                    .searchPeak = searchPeak_,
                                    .heldAlignment = held,
                                    .picture = &picture_},
                                   settings_);
        if (packetsUp) {
            picture_.moveFrameUp(*packetsUp);
        }
    }
    if (observer_ != nullptr) {
        observer_->packetCompleted(report_);
    }
}

}  // namespace tarnview
