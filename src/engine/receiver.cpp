#include "engine/receiver.h"

#include "core/numeric.h"
#include "displays/frequency_chart.h"
#include "displays/level_bar.h"
#include "displays/waterfall.h"
#include "equaliser/training.h"
#include "frontend/frequency.h"
#include "frontend/preamble.h"

namespace tarnview {

Receiver::Receiver()
    : waterfall_(kWaterfallWidth, kWaterfallHeight, kWhite),
      levelBar_(kLevelBarWidth, kLevelBarHeight, kWhite),
      frequencyChart_(kFrequencyChartSize, kFrequencyChartSize, kButtonFace),
      frequencyLabel_("Frequency offset ") {
    initialiseEqualiser(equaliser_);
}

void Receiver::feedBlock(std::span<const std::int16_t> samples) {
    resampleBlock(resampler_, state_, samples, [this](double sample) { processSample(sample); });
}

void Receiver::processSample(double sample) {
    if (packet_.pushSample(sample)) {
        processPacket();
    }
}

// The per-packet sequence. The frequency steps work on the preamble found for the previous
// packet; only the search finds this packet's position.
void Receiver::processPacket() {
    packet_.convertToBaseband(state_.carrierPhaseStep, state_.normaliseWeight);
    const std::span<ComplexSample, kBasebandBufferLength> baseband = packet_.basebandBuffer();

    const auto ratio = static_cast<float>(measureSignalQuality(baseband, state_.syncPosition));
    drawLevelBar(levelBar_, state_, ratio);

    const double estimate = estimateFrequencyOffset(baseband, state_.syncPosition);
    formatFrequencyLabel(estimate, frequencyLabel_);
    // The baseband turns by -estimate per audio sample, two of which make a baseband sample.
    const double correctionStep = -2.0 * estimate;
    correctFrequency(baseband, state_.syncPosition, correctionStep, correctionPhase_);

    state_.syncPosition = findPreamble(correlator_, baseband);
    // The waterfall reuses the correlator, so the powers around the peak are kept now.
    searchPeak_ = peakNeighbourhood(correlator_.powers(), state_.syncPosition);
    if (!state_.correlatorOn) {
        state_.syncPosition = state_.manualPosition;
    }

    resetTaps(equaliser_);
    resetFactors(equaliser_);
    const std::int32_t agreementCount = trainOnPreamble(equaliser_, baseband, state_.syncPosition);
    if (agreementCount > kTrainingThreshold && state_.correlatorOn) {
        state_.manualPosition = state_.syncPosition;
    }

    drawFrequencyChart(frequencyChart_, state_, floorToInt32(2.0 * state_.frequencyTrack));
    state_.pictureStart = 2 * kPreambleSymbols + state_.syncPosition;
    equalisePacket(equaliser_, baseband, equalisedBuffer_);
    state_.frequencyTrack = updateFrequencyTrack(state_.frequencyTrack, estimate);

    const bool drawn = picture_.drawPacketPicture(state_, baseband, equalisedBuffer_);
    const bool frameCompleted = drawn && state_.framePacket == kPacketsPerFrame;
    if (frameCompleted && state_.recordingOn) {
        recorder_.writeFrameRecord(state_, picture_.picture());
    }
    if (drawn) {
        drawCorrelatorWaterfall(waterfall_, state_, correlator_, equalisedBuffer_);
    }

    report_.packet += 1;
    report_.syncPosition = state_.syncPosition;
    report_.manualPosition = state_.manualPosition;
    report_.agreementCount = agreementCount;
    report_.frequencyTrack = state_.frequencyTrack;
    report_.frequencyLabel = frequencyLabel_.view();
    report_.levelRatio = ratio;
    report_.drawn = drawn;
    report_.frameCompleted = frameCompleted;
    report_.framePacket = state_.framePacket;
    report_.syncCountdown = state_.syncCountdown;
    report_.clockCorrection = state_.clockCorrection;
    report_.carrierHz = tunedCarrierHz(state_);

    // Hands-free acts between packets, through the settings a user can change.
    if (handsFree_.settings().any()) {
        handsFree_.afterPacket({.packet = report_.packet,
                                .agreementCount = agreementCount,
                                .drawn = drawn,
                                .audio = packet_.packetSamples(),
                                .searchPeak = searchPeak_,
                                .picture = &picture_},
                               state_);
    }
    if (observer_ != nullptr) {
        observer_->packetCompleted(report_);
    }
}

}  // namespace tarnview
