// SPDX-License-Identifier: GPL-3.0-or-later
#include "quality_run.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "engine/receiver.h"
#include "picture/decoded_frame.h"
#include "transmit/transmitter.h"

namespace tarnview {

namespace {

// Measures one case end to end: it transmits the picture, passes the audio through the channel
// simulator, feeds it to a Receiver in blocks of kCaptureBlock and compares the last frames with
// the source. measureQuality sets the controls before the first block and attaches a FrameKeeper,
// which gathers statistics and frames in its packet callback while the blocks are fed. After the
// loop, compare turns the kept frames into one score.
constexpr int kCaptureBlock = 1024;
constexpr int kClickColumn = 128;  // any column of the band; only the row matters
// Packets at the start that still see the receiver's start-up zeros.
constexpr int kSettlingPackets = 4;

// Keeps the last two completed frames.
class FrameKeeper : public PacketObserver {
  public:
    explicit FrameKeeper(const Receiver& receiver) : receiver_(receiver) {}

    void packetCompleted(const PacketReport& report) override {
        frequencyTrack = report.frequencyTrack;
        if (report.packet > kSettlingPackets) {
            // The first packet after settling only sets lastSync_. Comparing starts with packet 6,
            // so a jump from the initial 0 is not counted as a move.
            if (report.packet > kSettlingPackets + 1 && report.syncPosition != lastSync_) {
                ++syncChanges;
            }
            lastSync_ = report.syncPosition;
            lowestAgreement = std::min(lowestAgreement, report.agreementCount);
        }
        if (!report.frameCompleted) {
            return;
        }
        ++framesCompleted;
        // Dropping the older frame leaves the two latest, so early frames, completed while the
        // receiver was settling or before a click, fall out of the score.
        if (lastFrames.size() == 2) {
            lastFrames.erase(lastFrames.begin());
        }
        lastFrames.push_back(sampleDecodedFrame(receiver_.pictureStage().picture()));
    }

    int framesCompleted = 0;
    double frequencyTrack = 0.0;
    int syncChanges = 0;
    int lowestAgreement = std::numeric_limits<int>::max();
    std::vector<Canvas> lastFrames;

    std::int32_t lastSyncPosition() const { return lastSync_; }

  private:
    const Receiver& receiver_;
    std::int32_t lastSync_ = 0;
};

void compare(const Canvas& source, const std::vector<Canvas>& frames, Quality& quality) {
    // One ColourError takes all the frames, so the PSNR comes from their pooled error and is not
    // an average of separate PSNR values.
    ColourError error;
    for (const Canvas& frame : frames) {
        error.addFrame(source, frame);
    }
    quality.psnrDb = error.psnrDb();
    quality.colourError = error.meanAbsolute();
}

}  // namespace

Quality measureQuality(const Canvas& source, const QualityCase& qualityCase) {
    const TransmitterSettings sender{.firstPacket = qualityCase.firstPacket,
                                     .alignForEqualiser = qualityCase.equaliser};
    const std::vector<std::int16_t> audio =
        simulateChannel(transmitFrames(source, qualityCase.frames, sender), qualityCase.channel);

    Receiver receiver;
    applyClockErrorSlider(receiver.settings(), qualityCase.clockErrorSlider);
    applyCarrierTuneSlider(receiver.settings(), qualityCase.carrierTuneSlider);
    if (qualityCase.equaliser) {
        toggleEqualiser(receiver.settings());
    }
    receiver.handsFree().setSettings(qualityCase.handsFree);
    FrameKeeper keeper(receiver);
    receiver.setObserver(&keeper);

    bool clicked = false;
    const std::span<const std::int16_t> samples(audio);
    for (std::size_t start = 0; start < samples.size(); start += kCaptureBlock) {
        // The window applies a click between capture blocks, so it is done here the same way.
        if (qualityCase.clickRow && !clicked &&
            keeper.framesCompleted >= qualityCase.clickAfterFrames) {
            clickPicture(receiver.pictureStage(), kClickColumn, *qualityCase.clickRow);
            clicked = true;
        }
        receiver.feedBlock(
            samples.subspan(start, std::min<std::size_t>(kCaptureBlock, samples.size() - start)));
    }

    Quality quality;
    quality.framesCompleted = keeper.framesCompleted;
    quality.framesMeasured = static_cast<int>(keeper.lastFrames.size());
    quality.frequencyTrack = keeper.frequencyTrack;
    quality.syncChanges = keeper.syncChanges;
    quality.lowestAgreement = keeper.lowestAgreement;
    quality.lastSyncPosition = keeper.lastSyncPosition();
    // Without a completed frame the scores stay at 0, and framesMeasured of 0 tells the reader
    // that they are not results.
    if (!keeper.lastFrames.empty()) {
        compare(source, keeper.lastFrames, quality);
    }
    return quality;
}

}  // namespace tarnview
