// SPDX-License-Identifier: GPL-3.0-or-later
// hands_free_bands: band by band, how soon hands-free shows a straight picture as good as the
// best fixed settings, under the conditions it is meant for. A Markdown table on standard
// output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/receiver.h"
#include "equaliser/training.h"
#include "picture/decoded_frame.h"
#include "transmit/channel.h"
#include "transmit/photographs.h"
#include "transmit/radio_conditions.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

// Sends one photograph through a series of simulated radio conditions and prints, for each, how
// the received bands compare with what the best fixed sliders reach. main lists the cases; run
// builds the audio for a case, receives it once with ideal sliders for the reference and once with
// hands-free on, and turns both into a table row. receive feeds the audio to a Receiver in blocks
// of kCaptureBlock, while a BandWatcher attached as observer scores the finished frames.
constexpr int kCaptureBlock = 1024;
constexpr int kFrames = 6;
constexpr int kAlignedStart = 3;
constexpr std::int64_t kGapSamples = 4 * 8000;

struct Band {
    double psnr = 0.0;  // as shown
    int roll = 0;       // packets the source must roll to match best
};

// Scores the picture when a frame completes, reading it from the receiver's picture stage during
// the callback. It holds only references to the receiver and the source, so both must outlive it.
// firstPacket is the receiver packet at which the measured transmission begins; bands that finish
// less than one frame after it are dropped.
class BandWatcher : public PacketObserver {
  public:
    BandWatcher(const Receiver& receiver, const Canvas& source, std::int64_t firstPacket)
        : receiver_(receiver), source_(source), firstPacket_(firstPacket) {}

    void packetCompleted(const PacketReport& report) override {
        // After the first band, how often the preamble moved and how many packets training
        // distrusted.
        if (report.packet > firstPacket_ + kPacketsPerFrame + 2) {
            syncMoves += report.syncPosition != lastSync_ ? 1 : 0;
            lost += report.agreementCount > kTrainingThreshold ? 0 : 1;
        }
        // Stored for every packet, also before counting starts, so the first comparison is with
        // the packet just before it.
        lastSync_ = report.syncPosition;
        // A band counts once it can hold nothing but the transmission measured.
        if (!report.frameCompleted || report.packet < firstPacket_ + kPacketsPerFrame) {
            return;
        }
        const Canvas decoded = sampleDecodedFrame(receiver_.pictureStage().picture());
        Band band;
        // psnr keeps the score at roll 0, the picture as it stands, while best searches all rolls.
        // Only a strictly better score replaces best, so on a tie the smallest roll wins and a
        // picture that is equally good unrolled counts as straight.
        double best = -1.0;
        for (int roll = 0; roll < kPacketsPerFrame; ++roll) {
            ColourError error;
            error.addFrame(source_, decoded, roll);
            if (roll == 0) {
                band.psnr = error.psnrDb();
            }
            if (error.psnrDb() > best) {
                best = error.psnrDb();
                band.roll = roll;
            }
        }
        bands.push_back(band);
    }

    std::vector<Band> bands;
    int syncMoves = 0;
    int lost = 0;

  private:
    std::int32_t lastSync_ = 0;
    const Receiver& receiver_;
    const Canvas& source_;
    std::int64_t firstPacket_;
};

struct Setup {
    bool automatic = false;
    int carrierTuneSlider = kCarrierTuneSliderStart;
    int clockErrorSlider = kClockErrorSliderStart;
};

struct Received {
    std::vector<Band> bands;
    int syncMoves = 0;
    int lost = 0;
};

// Starts from a fresh Receiver, so nothing learnt in one run reaches the next. The sliders are set
// in both modes; a Setup that names only automatic leaves them at their start positions.
Received receive(std::span<const std::int16_t> audio, const Canvas& source, const Setup& setup,
                 std::int64_t firstPacket) {
    Receiver receiver;
    applyClockErrorSlider(receiver.settings(), setup.clockErrorSlider);
    applyCarrierTuneSlider(receiver.settings(), setup.carrierTuneSlider);
    if (setup.automatic) {
        receiver.handsFree().setSettings(HandsFreeSettings::all());
    }
    BandWatcher watcher(receiver, source, firstPacket);
    receiver.setObserver(&watcher);
    for (std::size_t start = 0; start < audio.size(); start += kCaptureBlock) {
        receiver.feedBlock(
            audio.subspan(start, std::min<std::size_t>(kCaptureBlock, audio.size() - start)));
    }
    return {watcher.bands, watcher.syncMoves, watcher.lost};
}

// Turns the known impairment into the nearest slider positions. One carrier step is 22.87 Hz, so
// +110 Hz is 4.81 steps and rounds to 5 above the start, about 4 Hz too far. A clock ratio of
// 1.001 moves its slider 400 below the start, and 0.995 moves it 2000 above.
Setup idealSetup(const ChannelSettings& channel) {
    return {.carrierTuneSlider = kCarrierTuneSliderStart +
                                 static_cast<int>(std::lround(channel.carrierOffsetHz / 22.87)),
            .clockErrorSlider = kClockErrorSliderStart -
                                static_cast<int>(std::lround(400000 * (channel.clockRatio - 1.0)))};
}

// One transmission: the channel simulator without noise, then the radio conditions.
std::vector<std::int16_t> transmission(const Canvas& picture, int firstPacket,
                                       const ChannelSettings& channel,
                                       const RadioConditions& conditions, int frames = kFrames) {
    return applyRadioConditions(
        simulateChannel(transmitFrames(picture, frames, {.firstPacket = firstPacket}), channel),
        conditions);
}

struct Case {
    std::string name;
    ChannelSettings channel{};
    RadioConditions conditions{};
    int firstPacket = kAlignedStart;
    // Another transmission before this one, and a gap of 4 s.
    bool afterGap = false;
    CarrierPath carrierPath{};
    double clockChangePerMinute = 0.0;
};

// Builds the audio in one of three ways: behind an earlier transmission and a gap, with a carrier
// or clock that moves, or as a plain late join. afterGap is tested first, so a case that sets it
// has its carrierPath and clockChangePerMinute ignored.
void run(const Case& c, const Canvas& picture) {
    std::vector<std::int16_t> audio;
    std::int64_t firstPacket = 0;
    if (c.afterGap) {
        const std::vector<std::int16_t> before = simulateChannel(
            transmitFrames(picture, 3, {.firstPacket = kAlignedStart}), ChannelSettings{});
        const std::vector<std::int16_t> after = simulateChannel(
            transmitFrames(picture, kFrames, {.firstPacket = c.firstPacket}), c.channel);
        audio = applyRadioConditions(joinWithGap(before, kGapSamples, after), c.conditions);
        // The division rounds down to the packet in which the new signal begins. The watcher waits
        // a full frame from there, so bands that still show the earlier picture or the gap are
        // left out.
        firstPacket = static_cast<std::int64_t>(before.size() + kGapSamples) / kSamplesPerPacket;
    } else if (c.carrierPath.driftHzPerSecond != 0.0 || c.carrierPath.stepHz != 0.0 ||
               c.clockChangePerMinute != 0.0) {
        std::vector<std::int16_t> sent =
            transmitFrames(picture, kFrames, {.firstPacket = c.firstPacket});
        if (c.clockChangePerMinute != 0.0) {
            sent = driftClock(sent, c.channel.clockRatio, c.clockChangePerMinute);
        }
        // driftClock takes the starting ratio along with the drift, so the simulator gets 1.0;
        // otherwise the clock error would count twice.
        ChannelSettings channel = c.channel;
        channel.clockRatio = 1.0;
        audio = applyRadioConditions(moveCarrier(simulateChannel(sent, channel), c.carrierPath),
                                     c.conditions);
    } else {
        audio = transmission(picture, c.firstPacket, c.channel, c.conditions);
        // Packets that straddle the receiver's blocks, as a late join does.
        audio.insert(audio.begin(), 1400, 0);
    }
    // The reference hears the same channel and radio conditions from an aligned start, without the
    // gap, the leading zeros or any carrier or clock movement. Its last band is used, when the
    // receiver has had the longest time to settle; back() relies on at least one band having been
    // recorded.
    const std::vector<std::int16_t> ideal =
        transmission(picture, kAlignedStart, c.channel, c.conditions);
    const double reference = receive(ideal, picture, idealSetup(c.channel), 0).bands.back().psnr;
    const Received automatic = receive(audio, picture, {.automatic = true}, firstPacket);
    const std::vector<Band>& bands = automatic.bands;

    // Walks back from the last band over those that are straight and within 1 dB of the reference,
    // so a good band followed by a bad one does not count. With a reference of 25.2 and bands of
    // 14.0 r13, 24.8 and 25.0, rightFrom goes from 3 to 1 and the row says 2. If the last band
    // fails, or there are no bands, the row says never.
    std::size_t rightFrom = bands.size();
    while (rightFrom > 0 && bands[rightFrom - 1].roll == 0 &&
           bands[rightFrom - 1].psnr > reference - 1.0) {
        --rightFrom;
    }
    // Cutting to four characters truncates: 25.29 shows as 25.2, while a band cell rounds it to
    // 25.3.
    std::string row = "| " + c.name + " | " + std::to_string(reference).substr(0, 4) + " |";
    for (const Band& band : bands) {
        char cell[32];
        std::snprintf(cell, sizeof cell, " %.1f%s |", band.psnr,
                      band.roll == 0 ? "" : (" r" + std::to_string(band.roll)).c_str());
        row += cell;
    }
    row += rightFrom == bands.size() ? " never |" : " " + std::to_string(rightFrom + 1) + " |";
    row +=
        " " + std::to_string(automatic.syncMoves) + " | " + std::to_string(automatic.lost) + " |";
    std::printf("%s\n", row.c_str());
    // Flushing shows each row as soon as its case is done, even when the output goes to a file or
    // pipe.
    std::fflush(stdout);
}

}  // namespace
}  // namespace tarnview

int main() {
    using namespace tarnview;
    const Canvas cat = photograph("chelsea");
    // Shared by the cases that vary something other than the noise. The cases further down that
    // set their own conditions repeat seed 3.
    const RadioConditions twenty{.snrDb = 20.0, .seed = 3};
    std::vector<Case> cases;
    for (const double offset : {-200.0, -110.0, -40.0, 40.0, 110.0, 200.0}) {
        char name[48];
        std::snprintf(name, sizeof name, "carrier %+.0f Hz", offset);
        cases.push_back(
            {.name = name, .channel = {.carrierOffsetHz = offset}, .conditions = twenty});
    }
    for (const double ratio : {0.995, 0.999, 1.001, 1.005}) {
        char name[48];
        std::snprintf(name, sizeof name, "clock %+.1f %%", 100 * (ratio - 1.0));
        cases.push_back({.name = name, .channel = {.clockRatio = ratio}, .conditions = twenty});
    }
    for (const int first : {5, 11, 23}) {
        cases.push_back({.name = "first packet " + std::to_string(first),
                         .conditions = twenty,
                         .firstPacket = first});
    }
    cases.push_back({.name = "+95 Hz, clock +0.05 %, first packet 17",
                     .channel = {.carrierOffsetHz = 95.0, .clockRatio = 1.0005},
                     .conditions = twenty,
                     .firstPacket = 17});
    cases.push_back({.name = "4 s gap, then +80 Hz, clock +0.3 %, first packet 19",
                     .channel = {.carrierOffsetHz = 80.0, .clockRatio = 1.003},
                     .conditions = twenty,
                     .firstPacket = 19,
                     .afterGap = true});
    cases.push_back({.name = "4 s gap, then -100 Hz, clock -0.3 %, first packet 8",
                     .channel = {.carrierOffsetHz = -100.0, .clockRatio = 0.997},
                     .conditions = twenty,
                     .firstPacket = 8,
                     .afterGap = true});
    cases.push_back({.name = "clock 1000 ppm, drifting 200 ppm a minute",
                     .channel = {.clockRatio = 1.001},
                     .conditions = twenty,
                     .clockChangePerMinute = 200e-6});
    cases.push_back({.name = "carrier drifting 1 Hz/s",
                     .conditions = twenty,
                     .carrierPath = {.driftHzPerSecond = 1.0}});
    cases.push_back({.name = "carrier drifting 0.5 Hz/s",
                     .conditions = twenty,
                     .carrierPath = {.driftHzPerSecond = 0.5}});
    cases.push_back({.name = "carrier step 30 Hz after 30 s",
                     .conditions = twenty,
                     .carrierPath = {.stepHz = 30.0, .stepAtSecond = 30.0}});
    cases.push_back(
        {.name = "carrier step 30 Hz after 30 s on a drift of 0.5 Hz/s",
         .conditions = twenty,
         .carrierPath = {.driftHzPerSecond = 0.5, .stepHz = 30.0, .stepAtSecond = 30.0}});
    cases.push_back({.name = "SNR 12 dB, first packet 11",
                     .conditions = {.snrDb = 12.0, .seed = 3},
                     .firstPacket = 11});
    cases.push_back({.name = "SNR 8 dB, first packet 11",
                     .conditions = {.snrDb = 8.0, .seed = 3},
                     .firstPacket = 11});
    cases.push_back(
        {.name = "tone 1000 Hz 10 dB below, first packet 11",
         .conditions = {.snrDb = 20.0, .toneHz = 1000.0, .toneBelowSignalDb = 10.0, .seed = 3},
         .firstPacket = 11});
    cases.push_back(
        {.name = "fading 15 dB at 0.2 Hz, first packet 11",
         .conditions = {.snrDb = 20.0, .fadeDepthDb = 15.0, .fadeRateHz = 0.2, .seed = 3},
         .firstPacket = 11});

    std::printf(
        "| case | ideal | bands (PSNR dB, rN: rolled N packets) | right from band | preamble "
        "moves after band 1 | packets distrusted after band 1 |\n");
    std::printf("|---|---:|---|---:|---:|---:|\n");
    for (const Case& c : cases) {
        run(c, cat);
    }
    return 0;
}
