// SPDX-License-Identifier: GPL-3.0-or-later
// The sender's audio made into a radio's IQ and received through the IQ front end, against the
// same audio received directly: what the front end loses, in dB of PSNR over the last frame.
//
// Frames line up as in the audio round trip: the sender starts at packet 3, and the front
// end's delay (a few milliseconds) moves nothing by a packet.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/receiver.h"
#include "iq/iq_format.h"
#include "iq/iq_front_end.h"
#include "iq/iq_synthesis.h"
#include "picture/decoded_frame.h"
#include "transmit/radio_conditions.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

constexpr int kFramesSent = 3;
constexpr int kFirstPacketSent = 3;
constexpr std::size_t kAudioBlock = 1024;
// The wanted signal's IQ envelope: about -20 dBFS, where a dongle's gain would put a signal
// with a stronger neighbour beside it.
constexpr double kWantedAmplitude = 0.1;

struct IqCase {
    std::string name;
    double rate;
    double offsetHz;
    Sideband sideband = Sideband::kUpper;
    IqFormat format = IqFormat::kCf32;
    bool neighbour = false;  // another transmission 3 kHz above the dial, 10 dB stronger
    ReceiverFlaws flaws{};
    bool fading = false;  // 15 dB fades with noise, in the audio both paths get
};

class LastFrame : public PacketObserver {
  public:
    explicit LastFrame(const Receiver& receiver) : receiver_(receiver) {}
    void packetCompleted(const PacketReport& report) override {
        if (report.frameCompleted) {
            ++frames;
            frame = sampleDecodedFrame(receiver_.pictureStage().picture());
        }
    }
    int frames = 0;
    Canvas frame{kFrameWidth, kFrameHeight, kBlack};

  private:
    const Receiver& receiver_;
};

struct Outcome {
    double psnr = 0.0;
    int frames = 0;
};

// Receives audio handed over block by block by `next`, which returns false at the end.
template <typename Next>
Outcome receive(const Canvas& picture, Next&& next) {
    Receiver receiver;
    LastFrame last(receiver);
    receiver.setObserver(&last);
    std::vector<std::int16_t> audio;
    while (next(audio)) {
        receiver.feedBlock(audio);
        audio.clear();
    }
    Outcome outcome{0.0, last.frames};
    if (last.frames > 0) {
        ColourError error;
        error.addFrame(picture, last.frame);
        outcome.psnr = error.psnrDb();
    }
    return outcome;
}

std::vector<std::int16_t> sentAudio(const Canvas& picture, bool fading) {
    std::vector<std::int16_t> audio =
        transmitFrames(picture, kFramesSent, {.firstPacket = kFirstPacketSent});
    if (fading) {
        audio = applyRadioConditions(
            audio, {.snrDb = 20.0, .fadeDepthDb = 15.0, .fadeRateHz = 0.2, .seed = 3});
    }
    return audio;
}

Outcome receiveAudio(const Canvas& picture, const std::vector<std::int16_t>& audio) {
    std::size_t at = 0;
    return receive(picture, [&](std::vector<std::int16_t>& block) {
        const std::size_t count = std::min(kAudioBlock, audio.size() - at);
        block.assign(audio.begin() + static_cast<std::ptrdiff_t>(at),
                     audio.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
        return count > 0;
    });
}

Outcome receiveIq(const Canvas& picture, const std::vector<std::int16_t>& audio,
                  const IqCase& iqCase) {
    IqSynthesiser wanted(iqCase.rate, iqCase.offsetHz, iqCase.sideband, kWantedAmplitude);
    std::optional<IqSynthesiser> neighbour;
    std::vector<std::int16_t> neighbourAudio;
    if (iqCase.neighbour) {
        neighbour.emplace(iqCase.rate, iqCase.offsetHz + 3000.0, iqCase.sideband,
                          kWantedAmplitude * std::pow(10.0, 10.0 / 20.0));
        neighbourAudio = transmitFrames(demoPicture(), kFramesSent, {.firstPacket = 9});
    }
    IqFrontEnd frontEnd({iqCase.rate, iqCase.offsetHz, iqCase.sideband});
    IqConverter converter(iqCase.format);
    std::mt19937_64 random(7);
    std::vector<std::complex<float>> iq;
    std::vector<std::complex<float>> received;
    std::size_t at = 0;
    return receive(picture, [&](std::vector<std::int16_t>& block) {
        // A radio's stream keeps going after the transmission; the front end's delay is
        // flushed with silence.
        const std::size_t count = std::min(kAudioBlock, audio.size() - at);
        if (count == 0) {
            return false;
        }
        iq.clear();
        const auto span = [at, count](const std::vector<std::int16_t>& all) {
            return std::span(all).subspan(at, count);
        };
        wanted.add(span(audio), iq);
        if (neighbour) {
            neighbour->add(span(neighbourAudio), iq);
        }
        addReceiverFlaws(iq, iqCase.flaws, random);
        received.clear();
        converter.convert(iqBytes(iq, iqCase.format), received);
        frontEnd.process(received, block);
        at += count;
        return true;
    });
}

// The converter's rounding is all the noise the cu8 cases get: noise added here would be a
// poorer signal, which the audio path is not given, rather than a loss in the front end.
const ReceiverFlaws kCheapReceiver{.dc = {0.05F, -0.03F}, .gainImbalance = 0.02};

const std::vector<IqCase>& iqCases() {
    using enum IqFormat;
    static const std::vector<IqCase> cases = {
        {.name = "usb 240k cf32", .rate = 240000.0, .offsetHz = 20000.0},
        {.name = "usb 240k cu8", .rate = 240000.0, .offsetHz = 20000.0, .format = kCu8},
        {.name = "usb 2048k cu8", .rate = 2048000.0, .offsetHz = 250000.0, .format = kCu8},
        {.name = "lsb 240k cu8",
         .rate = 240000.0,
         .offsetHz = -35000.0,
         .sideband = Sideband::kLower,
         .format = kCu8},
        {.name = "usb 250k cs16 resampled", .rate = 250000.0, .offsetHz = 12000.0, .format = kCs16},
        {.name = "neighbour dc imbalance",
         .rate = 240000.0,
         .offsetHz = 20000.0,
         .format = kCu8,
         .neighbour = true,
         .flaws = kCheapReceiver},
        {.name = "fading 15 dB",
         .rate = 240000.0,
         .offsetHz = 20000.0,
         .format = kCu8,
         .fading = true},
    };
    return cases;
}

struct Comparison {
    Outcome audio;
    Outcome iq;
};

// Each case is received once, on first use; the tests share the figures.
const Comparison& comparisonOf(const IqCase& iqCase) {
    static std::map<std::string, Comparison> done;
    static std::map<bool, Outcome> audioOutcomes;
    const auto found = done.find(iqCase.name);
    if (found != done.end()) {
        return found->second;
    }
    const Canvas picture = smoothTestPicture();
    const std::vector<std::int16_t> audio = sentAudio(picture, iqCase.fading);
    if (!audioOutcomes.contains(iqCase.fading)) {
        audioOutcomes[iqCase.fading] = receiveAudio(picture, audio);
    }
    const Comparison comparison{audioOutcomes[iqCase.fading], receiveIq(picture, audio, iqCase)};
    std::printf("%-26s audio %6.2f dB  IQ %6.2f dB  (%+.2f dB)  frames %d\n", iqCase.name.c_str(),
                comparison.audio.psnr, comparison.iq.psnr,
                comparison.iq.psnr - comparison.audio.psnr, comparison.iq.frames);
    return done.emplace(iqCase.name, comparison).first->second;
}

TEST(IqRoundTrip, EveryCaseIsWithinHalfADecibelOfTheAudioPath) {
    for (const IqCase& iqCase : iqCases()) {
        const Comparison& comparison = comparisonOf(iqCase);
        EXPECT_GE(comparison.iq.frames, kFramesSent - 1) << iqCase.name;
        EXPECT_GE(comparison.iq.psnr, comparison.audio.psnr - 0.5) << iqCase.name;
    }
}

}  // namespace
}  // namespace tarnview
