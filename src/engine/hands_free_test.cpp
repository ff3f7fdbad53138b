// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/hands_free.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/receiver.h"
#include "equaliser/training.h"
#include "picture/decoded_frame.h"
#include "transmit/channel.h"
#include "transmit/photographs.h"
#include "transmit/radio_conditions.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

constexpr int kCaptureBlock = 1024;
constexpr int kFrames = 5;

// PSNR of the decoded frame against the source rolled up by `roll` packets.
double psnrAtRoll(const Canvas& source, const Canvas& decoded, int roll) {
    ColourError error;
    error.addFrame(source, decoded, roll);
    return error.psnrDb();
}

struct Frame {
    double psnr = 0.0;  // as shown
    int roll = 0;       // packets the source must roll to match best; 0 when aligned
};

struct Reception {
    std::vector<Frame> frames;
    std::vector<std::size_t> frameEnds;        // the packet that completed each frame
    std::vector<long double> clockCorrection;  // after each packet
    std::vector<long double> senderClock;      // hands-free's estimate after each packet, or 0
    std::vector<double> carrierHz;             // after each packet
    std::vector<std::int32_t> syncPosition;    // of each packet
    std::vector<bool> trusted;                 // each packet, by training
    int realignments = 0;                      // line countdowns hands-free started
};

class Watcher : public PacketObserver {
  public:
    Watcher(const Receiver& receiver, const Canvas& source)
        : receiver_(receiver), source_(source) {}

    void packetCompleted(const PacketReport& report) override {
        const ReceptionSettings& state = receiver_.settings();
        reception.clockCorrection.push_back(state.clockCorrection);
        reception.senderClock.push_back(receiver_.handsFree().senderClockError().value_or(0.0L));
        reception.carrierHz.push_back(tunedCarrierHz(state));
        reception.syncPosition.push_back(report.syncPosition);
        reception.trusted.push_back(report.agreementCount > kTrainingThreshold);
        // Hands-free moves the frame at once: the next packet is drawn in another place.
        if (report.drawn) {
            if (lastFramePacket_ != 0 &&
                report.framePacket != lastFramePacket_ % kPacketsPerFrame + 1) {
                ++reception.realignments;
            }
            lastFramePacket_ = report.framePacket;
        }
        if (report.frameCompleted) {
            const Canvas decoded = sampleDecodedFrame(receiver_.pictureStage().picture());
            Frame frame{.psnr = psnrAtRoll(source_, decoded, 0)};
            double best = frame.psnr;
            for (int roll = 1; roll < kPacketsPerFrame; ++roll) {
                const double psnr = psnrAtRoll(source_, decoded, roll);
                if (psnr > best) {
                    best = psnr;
                    frame.roll = roll;
                }
            }
            reception.frames.push_back(frame);
            reception.frameEnds.push_back(static_cast<std::size_t>(report.packet));
        }
    }

    Reception reception;

  private:
    const Receiver& receiver_;
    const Canvas& source_;
    std::int32_t lastFramePacket_ = 0;
};

struct Setup {
    HandsFreeSettings handsFree;
    int carrierTuneSlider = kCarrierTuneSliderStart;
    int clockErrorSlider = kClockErrorSliderStart;
};

Reception receiveAudio(std::span<const std::int16_t> audio, const Canvas& source,
                       const Setup& setup) {
    Receiver receiver;
    applyClockErrorSlider(receiver.settings(), setup.clockErrorSlider);
    applyCarrierTuneSlider(receiver.settings(), setup.carrierTuneSlider);
    receiver.handsFree().setSettings(setup.handsFree);
    Watcher watcher(receiver, source);
    receiver.setObserver(&watcher);
    for (std::size_t start = 0; start < audio.size(); start += kCaptureBlock) {
        receiver.feedBlock(
            audio.subspan(start, std::min<std::size_t>(kCaptureBlock, audio.size() - start)));
    }
    return watcher.reception;
}

Reception receive(const Canvas& picture, int firstPacket, const ChannelSettings& channel,
                  const Setup& setup) {
    const std::vector<std::int16_t> audio = simulateChannel(
        transmitFrames(picture, kFrames, TransmitterSettings{.firstPacket = firstPacket}), channel);
    return receiveAudio(audio, picture, setup);
}

// The Carrier tune and Clock error positions a person would pick for the channel.
Setup idealManualSetup(const ChannelSettings& channel) {
    return {.handsFree = {},
            .carrierTuneSlider = kCarrierTuneSliderStart +
                                 static_cast<int>(std::lround(channel.carrierOffsetHz / 22.87)),
            .clockErrorSlider = kClockErrorSliderStart -
                                static_cast<int>(std::lround(400000 * (channel.clockRatio - 1.0)))};
}

const Setup kAuto{.handsFree = HandsFreeSettings::all()};

// FNV-1a over everything a reception shows: each packet's report and the picture area, level
// bar, waterfall and chart after it.
class TraceHash : public PacketObserver {
  public:
    explicit TraceHash(const Receiver& receiver) : receiver_(receiver) {}

    void packetCompleted(const PacketReport& report) override {
        add(report.syncPosition);
        add(report.manualPosition);
        add(report.agreementCount);
        add(std::bit_cast<std::uint64_t>(report.frequencyTrack));
        add(std::bit_cast<std::uint32_t>(report.levelRatio));
        add(report.drawn);
        add(report.framePacket);
        add(report.syncCountdown);
        for (const char c : report.frequencyLabel) {
            add(c);
        }
        for (const Canvas* canvas :
             {&receiver_.pictureStage().picture(), &receiver_.levelBar().canvas(),
              &receiver_.waterfall().canvas(), &receiver_.frequencyChart().canvas()}) {
            for (const Rgb pixel : canvas->pixels()) {
                add(pixel);
            }
        }
    }

    std::uint64_t value = 14695981039346656037ULL;

  private:
    template <typename T>
    void add(T field) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &field, sizeof(T));
        for (const unsigned char byte : bytes) {
            value = (value ^ byte) * 1099511628211ULL;
        }
    }

    const Receiver& receiver_;
};

// The value was taken from the receiver before hands-free existed, on an impaired channel with
// the equaliser on and a clock correction set.
TEST(HandsFree, SwitchedOffLeavesEveryBitAsBefore) {
    const std::vector<std::int16_t> audio = simulateChannel(
        transmitFrames(smoothTestPicture(), 3, TransmitterSettings{.firstPacket = 9}),
        {.snrDb = 25.0,
         .carrierOffsetHz = 12.0,
         .clockRatio = 1.0003,
         .echoDelay = 3,
         .echoGain = 0.3,
         .seed = 8});
    Receiver receiver;
    applyClockErrorSlider(receiver.settings(), 1880);
    toggleEqualiser(receiver.settings());
    TraceHash hash(receiver);
    receiver.setObserver(&hash);
    const std::span<const std::int16_t> samples(audio);
    for (std::size_t start = 0; start < samples.size(); start += 1000) {
        receiver.feedBlock(
            samples.subspan(start, std::min<std::size_t>(1000, samples.size() - start)));
    }
    EXPECT_EQ(hash.value, 8401212211303854066ULL);
}

// The packets begin where the receiver's blocks do not: 700 baseband samples into a block, the
// packets the receiver decodes straddle two of its blocks, where a carrier that does not
// complete whole cycles per block would jump in phase.
Reception receiveLate(const Canvas& picture, const ChannelSettings& channel, const Setup& setup) {
    std::vector<std::int16_t> audio = simulateChannel(
        transmitFrames(picture, kFrames, TransmitterSettings{.firstPacket = 3}), channel);
    audio.insert(audio.begin(), 1400, 0);
    return receiveAudio(audio, picture, setup);
}

TEST(HandsFree, FindsACarrierAnywhereInTheTuningRange) {
    const Canvas cat = photograph("chelsea");
    for (const double offset : {-200.0, -110.0, -70.0, -40.0, 40.0, 70.0, 110.0, 200.0}) {
        const ChannelSettings channel{.snrDb = 20.0, .carrierOffsetHz = offset, .seed = 3};
        const Reception manual = receiveLate(cat, channel, idealManualSetup(channel));
        const Reception automatic = receiveLate(cat, channel, kAuto);
        ASSERT_EQ(automatic.frames.size(), static_cast<std::size_t>(kFrames)) << offset;
        const double ideal = manual.frames.back().psnr;
        EXPECT_GT(automatic.frames.back().psnr, ideal - 1.0) << offset;
        for (std::size_t i = 1; i < automatic.frames.size(); ++i) {
            EXPECT_GT(automatic.frames[i].psnr, ideal - 1.0) << offset << " frame " << i + 1;
        }
        EXPECT_NEAR(automatic.carrierHz.back(), kNominalCarrierHz + offset, 5.0) << offset;
        const double cyclesPerPacket = automatic.carrierHz.back() * kSamplesPerPacket / kSampleRate;
        EXPECT_NEAR(cyclesPerPacket, std::round(cyclesPerPacket), 1e-9) << offset;
    }
}

TEST(HandsFree, FollowsTheSendersClock) {
    const Canvas cat = photograph("chelsea");
    for (const double ratio : {0.995, 0.999, 0.9999, 1.00001, 1.0003, 1.001, 1.005}) {
        const ChannelSettings channel{.snrDb = 20.0, .clockRatio = ratio, .seed = 4};
        const Reception manual = receive(cat, 3, channel, idealManualSetup(channel));
        const Reception automatic = receive(cat, 3, channel, kAuto);
        // 32 drawn packets after the two the receiver starts with.
        for (std::size_t packet = 34; packet < automatic.senderClock.size(); ++packet) {
            ASSERT_NEAR(static_cast<double>(automatic.senderClock[packet]), ratio - 1.0, 2e-6)
                << ratio << " packet " << packet + 1;
        }
        // The timing term that moved the preamble onto the sample grid has gone by the end.
        EXPECT_NEAR(static_cast<double>(automatic.clockCorrection.back()), ratio - 1.0, 2e-6)
            << ratio;
        EXPECT_GT(automatic.frames.back().psnr, manual.frames.back().psnr - 1.0) << ratio;
    }
}

TEST(HandsFree, PutsTheTopLineOfAPhotographAtTheTop) {
    for (const char* name : {"chelsea", "rocket"}) {
        const Canvas picture = photograph(name);
        for (const int firstPacket : {5, 11, 23}) {
            const ChannelSettings channel{.snrDb = 20.0, .seed = 5};
            const Reception reception = receive(picture, firstPacket, channel, kAuto);
            ASSERT_GE(reception.frames.size(), 3U);
            EXPECT_NE(reception.frames[0].roll, 0) << name << " " << firstPacket;
            for (std::size_t i = 1; i < reception.frames.size(); ++i) {
                EXPECT_EQ(reception.frames[i].roll, 0) << name << " " << firstPacket;
            }
            EXPECT_EQ(reception.realignments, 1) << name << " " << firstPacket;
        }
    }
}

TEST(HandsFree, LeavesPicturesWithoutVerticalStructureAsTheyAre) {
    const Canvas bars = colourBars();
    for (const int firstPacket : {5, 11, 23}) {
        const ChannelSettings channel{.snrDb = 20.0, .seed = 5};
        EXPECT_EQ(receive(bars, firstPacket, channel, kAuto).realignments, 0) << firstPacket;
    }
}

TEST(HandsFree, CorrectsCarrierClockAndFrameTogether) {
    const Canvas cat = photograph("chelsea");
    const ChannelSettings channel{
        .snrDb = 20.0, .carrierOffsetHz = 95.0, .clockRatio = 1.0005, .seed = 6};
    // The best a person can do: the ideal sliders, and the frame aligned from the start.
    const Reception manual = receive(cat, 3, channel, idealManualSetup(channel));
    const Reception automatic = receive(cat, 17, channel, kAuto);
    ASSERT_GE(automatic.frames.size(), 4U);
    EXPECT_EQ(automatic.frames[3].roll, 0);
    EXPECT_GT(automatic.frames[3].psnr, manual.frames.back().psnr - 1.0);
}

// A condition hands-free meets and the band from which its picture must be right: aligned and
// within 1 dB of the ideal fixed settings on the same channel, from that band on.
struct BandCase {
    const char* name;
    int firstPacket = 3;
    ChannelSettings channel{};
    RadioConditions conditions{.snrDb = 20.0, .seed = 3};
    bool afterGap = false;  // another transmission first, then 4 s of silence
    CarrierPath carrierPath{};
    double clockChangePerMinute = 0.0;
    std::size_t rightFrom = 2;
    // After the first band: how often the preamble may move, where that matters, and how many
    // packets training may distrust.
    std::optional<int> syncMoves{};
    int lost = 0;
};

struct BandReception {
    std::vector<Frame> bands;  // those that can hold nothing but the transmission measured
    double ideal = 0.0;        // the last band with the ideal settings and an aligned start
    int syncMoves = 0;
    int lost = 0;
};

BandReception receiveBands(const Canvas& picture, const BandCase& c) {
    const auto sent = [&](int firstPacket) {
        return simulateChannel(transmitFrames(picture, 6, {.firstPacket = firstPacket}), c.channel);
    };
    std::vector<std::int16_t> audio;
    std::size_t firstPacket = 0;
    if (c.afterGap) {
        const std::vector<std::int16_t> before =
            simulateChannel(transmitFrames(picture, 3, {.firstPacket = 3}), {});
        audio = joinWithGap(before, 4 * 8000, sent(c.firstPacket));
        firstPacket = (before.size() + 4 * 8000) / kSamplesPerPacket;
    } else {
        // 700 baseband samples into a block, as in receiveLate.
        std::vector<std::int16_t> signal =
            transmitFrames(picture, 6, {.firstPacket = c.firstPacket});
        ChannelSettings channel = c.channel;
        if (c.clockChangePerMinute != 0.0) {
            signal = driftClock(signal, channel.clockRatio, c.clockChangePerMinute);
            channel.clockRatio = 1.0;
        }
        audio = moveCarrier(simulateChannel(signal, channel), c.carrierPath);
        audio.insert(audio.begin(), 1400, 0);
    }
    audio = applyRadioConditions(audio, c.conditions);
    const std::vector<std::int16_t> ideal = applyRadioConditions(sent(3), c.conditions);

    BandReception result;
    result.ideal = receiveAudio(ideal, picture, idealManualSetup(c.channel)).frames.back().psnr;
    const Reception automatic = receiveAudio(audio, picture, kAuto);
    for (std::size_t i = 0; i < automatic.frames.size(); ++i) {
        if (automatic.frameEnds[i] >= firstPacket + kPacketsPerFrame) {
            result.bands.push_back(automatic.frames[i]);
        }
    }
    for (std::size_t packet = firstPacket + kPacketsPerFrame + 2;
         packet < automatic.syncPosition.size(); ++packet) {
        result.syncMoves += automatic.syncPosition[packet] != automatic.syncPosition[packet - 1];
        result.lost += automatic.trusted[packet] ? 0 : 1;
    }
    return result;
}

TEST(HandsFree, ShowsARightPictureFromTheBandExpected) {
    const Canvas cat = photograph("chelsea");
    const BandCase cases[] = {
        {.name = "carrier -200 Hz", .channel = {.carrierOffsetHz = -200.0}},
        {.name = "carrier +110 Hz", .channel = {.carrierOffsetHz = 110.0}},
        {.name = "clock -0.5 %", .channel = {.clockRatio = 0.995}},
        {.name = "clock +0.5 %, the end of the correction's range",
         .channel = {.clockRatio = 1.005}},
        {.name = "first packet 5", .firstPacket = 5},
        {.name = "first packet 11", .firstPacket = 11},
        {.name = "first packet 23", .firstPacket = 23},
        {.name = "all at once",
         .firstPacket = 17,
         .channel = {.carrierOffsetHz = 95.0, .clockRatio = 1.0005}},
        // Another station after a gap is a fresh start: the old frame phase and clock fit go.
        {.name = "4 s gap, then another station",
         .firstPacket = 19,
         .channel = {.carrierOffsetHz = 80.0, .clockRatio = 1.003},
         .afterGap = true},
        {.name = "4 s gap, then another station below",
         .firstPacket = 8,
         .channel = {.carrierOffsetHz = -100.0, .clockRatio = 0.997},
         .afterGap = true},
        // A sender that changes while received. The ideal is the sender as it starts.
        {.name = "clock 1000 ppm drifting 200 ppm a minute",
         .channel = {.clockRatio = 1.001},
         .clockChangePerMinute = 200e-6,
         .syncMoves = 2},
        {.name = "carrier drifting 1 Hz/s", .carrierPath = {.driftHzPerSecond = 1.0}},
        {.name = "carrier step 30 Hz", .carrierPath = {.stepHz = 30.0, .stepAtSecond = 30.0}},
        // The step takes the offset past the estimator's reach for the packet the buffer
        // already holds; that packet is drawn where the frame was, not at a false peak.
        {.name = "carrier step 30 Hz on a drift",
         .carrierPath = {.driftHzPerSecond = 0.5, .stepHz = 30.0, .stepAtSecond = 30.0},
         .lost = 1},
        // Noise and a slow fade spoil every line difference; the seam still stands out of the
        // lines beside it.
        {.name = "SNR 12 dB", .firstPacket = 11, .conditions = {.snrDb = 12.0, .seed = 3}},
        {.name = "SNR 8 dB", .firstPacket = 11, .conditions = {.snrDb = 8.0, .seed = 3}},
        // A tone disturbs the colour each packet carries for its three lines, so every boundary
        // between packets stands out in colour; the seam still does in luminance.
        {.name = "tone 1000 Hz 10 dB below",
         .firstPacket = 11,
         .conditions = {.snrDb = 20.0, .toneHz = 1000.0, .toneBelowSignalDb = 10.0, .seed = 3}},
        {.name = "fading 15 dB at 0.2 Hz",
         .firstPacket = 11,
         .conditions = {.snrDb = 20.0, .fadeDepthDb = 15.0, .fadeRateHz = 0.2, .seed = 3}},
    };
    for (const BandCase& c : cases) {
        const BandReception reception = receiveBands(cat, c);
        ASSERT_GT(reception.bands.size(), c.rightFrom) << c.name;
        for (std::size_t band = c.rightFrom; band <= reception.bands.size(); ++band) {
            const Frame& frame = reception.bands[band - 1];
            EXPECT_EQ(frame.roll, 0) << c.name << " band " << band;
            EXPECT_GT(frame.psnr, reception.ideal - 1.0) << c.name << " band " << band;
        }
        if (c.syncMoves) {
            EXPECT_LE(reception.syncMoves, *c.syncMoves) << c.name;
        }
        EXPECT_LE(reception.lost, c.lost) << c.name;
    }
}

// What a receiver left alone meets between transmissions.
std::vector<std::int16_t> noSignal(const std::string& kind) {
    const std::size_t length = 60 * kSamplesPerPacket;
    std::vector<std::int16_t> audio(length, 0);
    std::mt19937 random(7);
    if (kind == "loud noise" || kind == "quiet noise") {
        std::normal_distribution<double> noise(0.0, kind == "loud noise" ? 8000.0 : 30.0);
        for (auto& sample : audio) {
            sample = static_cast<std::int16_t>(std::clamp(noise(random), -32768.0, 32767.0));
        }
    } else if (kind == "bare carrier") {
        for (std::size_t n = 0; n < length; ++n) {
            audio[n] = static_cast<std::int16_t>(
                std::lround(10000.0 * std::sin(kTwoPi * 1530.0 * static_cast<double>(n) / 8000)));
        }
    }
    return audio;
}

TEST(HandsFree, HoldsItsSettingsWithoutASignal) {
    const Canvas anything = colourBars();
    for (const std::string kind : {"loud noise", "quiet noise", "digital zeros", "bare carrier"}) {
        const std::vector<std::int16_t> audio = noSignal(kind);
        const Reception reception = receiveAudio(audio, anything, kAuto);
        for (std::size_t packet = 0; packet < reception.carrierHz.size(); ++packet) {
            ASSERT_EQ(reception.carrierHz[packet], kNominalCarrierHz) << kind << " " << packet;
            ASSERT_EQ(reception.clockCorrection[packet], 0.0L) << kind << " " << packet;
        }
        EXPECT_EQ(reception.realignments, 0) << kind;
    }
}

TEST(HandsFree, AClickOnThePictureTurnsFrameAlignmentOff) {
    const Canvas cat = photograph("chelsea");
    const std::vector<std::int16_t> audio = simulateChannel(
        transmitFrames(cat, kFrames, TransmitterSettings{.firstPacket = 11}), {.seed = 5});
    Receiver receiver;
    receiver.handsFree().setSettings(HandsFreeSettings::all());
    // The user clicks a line of the band before hands-free has seen a whole frame.
    const std::span<const std::int16_t> samples(audio);
    receiver.feedBlock(samples.first(10 * kSamplesPerPacket));
    ASSERT_TRUE(clickPicture(receiver.pictureStage(), 10, kPictureTop + 10));
    receiver.handsFree().userAlignedFrame();
    const std::int32_t clicked = receiver.pictureStage().syncCountdown();
    Watcher watcher(receiver, cat);
    receiver.setObserver(&watcher);
    receiver.feedBlock(samples.subspan(10 * kSamplesPerPacket));
    EXPECT_EQ(clicked, 10);
    EXPECT_EQ(watcher.reception.realignments, 0);
    EXPECT_FALSE(receiver.handsFree().settings().frame);
    EXPECT_TRUE(receiver.handsFree().settings().clock);

    // Switched on again, it aligns the frame once more.
    receiver.handsFree().setSettings(HandsFreeSettings::all());
    const std::vector<std::int16_t> more =
        simulateChannel(transmitFrames(cat, 3, TransmitterSettings{.firstPacket = 7}), {.seed = 6});
    receiver.feedBlock(more);
    EXPECT_EQ(watcher.reception.realignments, 1);
}

}  // namespace
}  // namespace tarnview
