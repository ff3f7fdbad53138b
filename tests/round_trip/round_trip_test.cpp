// SPDX-License-Identifier: GPL-3.0-or-later
// End to end: a synthetic picture through the transmitter, a simulated channel and the
// receiver, compared with the source by PSNR over the red, green and blue channels.
//
// What is compared: the decoded frame as sampleDecodedFrame reads it from the picture area at
// the moment the receiver completes its last frame, pixel (x, y) against source pixel (x, y).
//
// Vertical alignment: the receiver draws every packet from its first, and its first two
// packets are decoded from the zeros it starts with, so its first frame begins with two empty
// packets. The transmitter therefore starts at packet 3 of the frame, which puts frame
// boundaries of sender and receiver together; no row offset is searched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/receiver.h"
#include "equaliser/training.h"
#include "picture/decoded_frame.h"
#include "transmit/channel.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

constexpr int kFramesSent = 4;
constexpr int kFirstPacketSent = 3;
constexpr int kCaptureBlock = 1024;
// Packets at the start that still see the start-up zeros.
constexpr int kSettlingPackets = 4;

struct ChannelCase {
    std::string name;
    ChannelSettings channel;
    int clockErrorSlider = kClockErrorSliderStart;
    bool equaliser = false;
};

struct Outcome {
    double psnr = 0.0;
    int framesCompleted = 0;
    int lowestAgreement = 1000;
    int lowestSync = 1 << 30;
    int highestSync = -1;
};

class LastFrame : public PacketObserver {
  public:
    explicit LastFrame(const Receiver& receiver) : receiver_(receiver) {}

    void packetCompleted(const PacketReport& report) override {
        if (report.packet > kSettlingPackets) {
            outcome.lowestAgreement = std::min(outcome.lowestAgreement, report.agreementCount);
            outcome.lowestSync = std::min(outcome.lowestSync, report.syncPosition);
            outcome.highestSync = std::max(outcome.highestSync, report.syncPosition);
        }
        if (!report.frameCompleted) {
            return;
        }
        outcome.framesCompleted += 1;
        frame = sampleDecodedFrame(receiver_.pictureStage().picture());
    }

    Outcome outcome;
    Canvas frame{kFrameWidth, kFrameHeight, kBlack};

  private:
    const Receiver& receiver_;
};

Outcome run(const ChannelCase& channelCase) {
    const Canvas picture = smoothTestPicture();
    // Each reading gets the signal aligned for it: the equalised stream leads by one pixel.
    const TransmitterSettings sender{.firstPacket = kFirstPacketSent,
                                     .alignForEqualiser = channelCase.equaliser};
    const std::vector<std::int16_t> audio =
        simulateChannel(transmitFrames(picture, kFramesSent, sender), channelCase.channel);

    Receiver receiver;
    applyClockErrorSlider(receiver.settings(), channelCase.clockErrorSlider);
    if (channelCase.equaliser) {
        toggleEqualiser(receiver.settings());
    }
    LastFrame lastFrame(receiver);
    receiver.setObserver(&lastFrame);
    const std::span<const std::int16_t> samples(audio);
    for (std::size_t start = 0; start < samples.size(); start += kCaptureBlock) {
        receiver.feedBlock(
            samples.subspan(start, std::min<std::size_t>(kCaptureBlock, samples.size() - start)));
    }
    Outcome outcome = lastFrame.outcome;
    if (outcome.framesCompleted > 0) {
        ColourError error;
        error.addFrame(picture, lastFrame.frame);
        outcome.psnr = error.psnrDb();
    }
    std::printf("%-24s PSNR %6.2f dB  frames %d  agreement >= %d  syncPosition %d..%d\n",
                channelCase.name.c_str(), outcome.psnr, outcome.framesCompleted,
                outcome.lowestAgreement, outcome.lowestSync, outcome.highestSync);
    return outcome;
}

ChannelCase makeCase(std::string name, ChannelSettings channel, int slider = 2000,
                     bool equaliser = false) {
    return {std::move(name), channel, slider, equaliser};
}

// Clock ratio 1.001 is corrected by the Clock error slider at 2000 - 400000 * 0.001 = 1600.
const std::vector<ChannelCase>& channelCases() {
    static const std::vector<ChannelCase> cases = {
        makeCase("clean", {}),
        makeCase("noise 20 dB", {.snrDb = 20.0, .seed = 11}),
        makeCase("offset +25 Hz", {.carrierOffsetHz = 25.0}),
        makeCase("clock 1.001 corrected", {.clockRatio = 1.001}, 1600),
        makeCase("clock 1.001 uncorrected", {.clockRatio = 1.001}),
        makeCase("echo 3 x 0.4 eq off", {.echoDelay = 3, .echoGain = 0.4}),
        makeCase("echo 3 x 0.4 eq on", {.echoDelay = 3, .echoGain = 0.4}, 2000, true),
    };
    return cases;
}

// Decoding a case takes a while, so each is decoded once, on first use, and the tests below
// share its figures.
const Outcome& outcomeOf(const std::string& name) {
    static const std::map<std::string, Outcome> outcomes = [] {
        std::map<std::string, Outcome> all;
        for (const ChannelCase& channelCase : channelCases()) {
            all.emplace(channelCase.name, run(channelCase));
        }
        return all;
    }();
    return outcomes.at(name);
}

TEST(RoundTrip, EveryCaseCompletesFramesAtAStableAlignment) {
    for (const ChannelCase& channelCase : channelCases()) {
        const Outcome& outcome = outcomeOf(channelCase.name);
        EXPECT_GE(outcome.framesCompleted, kFramesSent - 1) << channelCase.name;
        // Training trusts the alignment of every packet after the start-up ones.
        EXPECT_GT(outcome.lowestAgreement, kTrainingThreshold) << channelCase.name;
        // Only the uncorrected clock error lets the packets drift through the buffer.
        if (channelCase.name != "clock 1.001 uncorrected") {
            EXPECT_EQ(outcome.lowestSync, outcome.highestSync) << channelCase.name;
        }
    }
}

TEST(RoundTrip, CleanChannel) {
    EXPECT_GE(outcomeOf("clean").psnr, 28.0);
}

TEST(RoundTrip, NoiseAt20dB) {
    EXPECT_GE(outcomeOf("noise 20 dB").psnr, 25.0);
}

// The offset must cost no more than 0.5 dB. It may come out slightly better than the clean
// channel (about 0.5 dB better when this test was written), which is no fault.
TEST(RoundTrip, CarrierOffsetIsCorrected) {
    EXPECT_GE(outcomeOf("offset +25 Hz").psnr, outcomeOf("clean").psnr - 0.5);
}

TEST(RoundTrip, ClockErrorIsCorrectedByTheSlider) {
    const double corrected = outcomeOf("clock 1.001 corrected").psnr;
    EXPECT_NEAR(corrected, outcomeOf("clean").psnr, 1.0);
    EXPECT_GT(corrected, outcomeOf("clock 1.001 uncorrected").psnr);
}

TEST(RoundTrip, EqualiserHelpsAgainstAnEcho) {
    EXPECT_GT(outcomeOf("echo 3 x 0.4 eq on").psnr, outcomeOf("echo 3 x 0.4 eq off").psnr);
}

}  // namespace
}  // namespace tarnview
