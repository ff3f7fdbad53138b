#include "engine/hands_free.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "engine/receiver.h"
#include "transmit/channel.h"
#include "transmit/photographs.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

constexpr int kCaptureBlock = 1024;

struct Reception {
    std::vector<double> framePsnr;      // each completed frame, as shown
    std::vector<int> frameRoll;         // packets the best roll of each frame is away from 0
    std::vector<long double> clockAtPacket;  // clockCorrection after each packet
    double carrierHz = 0.0;
    int realignments = 0;
};

// PSNR of the decoded frame against the source rolled by `roll` packets.
double psnrAtRoll(const Canvas& source, const Canvas& area, int roll) {
    double squares = 0.0;
    for (int y = 0; y < kSourceHeight; ++y) {
        const int sourceRow = (y + kLinesPerPacket * roll) % kSourceHeight;
        for (int x = 0; x < kSourceWidth; ++x) {
            const Rgb a = source.pixel(x, sourceRow);
            const Rgb b = area.pixel(copyColumnOfPixel(x), copyRowOfLine(y));
            for (const int d : {redOf(a) - redOf(b), greenOf(a) - greenOf(b), blueOf(a) - blueOf(b)}) {
                squares += d * d;
            }
        }
    }
    return 10.0 * std::log10(255.0 * 255.0 / (squares / (3.0 * kSourceWidth * kSourceHeight)));
}

class Watcher : public PacketObserver {
  public:
    Watcher(const Receiver& receiver, const Canvas& source) : receiver_(receiver), source_(source) {}
    void packetCompleted(const PacketReport& report) override {
        reception.clockAtPacket.push_back(receiver_.state().clockCorrection);
        if (receiver_.state().syncCountdown > 0 && report.syncCountdown <= 0 && report.drawn) {
            ++reception.realignments;
        }
        if (!report.frameCompleted) {
            return;
        }
        const Canvas& area = receiver_.pictureStage().picture();
        reception.framePsnr.push_back(psnrAtRoll(source_, area, 0));
        int best = 0;
        double bestPsnr = -1.0;
        for (int roll = 0; roll < kPacketsPerFrame; ++roll) {
            const double psnr = psnrAtRoll(source_, area, roll);
            if (psnr > bestPsnr) {
                bestPsnr = psnr;
                best = roll;
            }
        }
        reception.frameRoll.push_back(best);
    }
    Reception reception;

  private:
    const Receiver& receiver_;
    const Canvas& source_;
};

Reception receive(const Canvas& picture, int firstPacket, const ChannelSettings& channel,
                  int frames, const HandsFreeSettings& settings, int carrierTuneSlider = 10,
                  int clockSlider = 2000) {
    const std::vector<std::int16_t> audio = simulateChannel(
        transmitFrames(picture, frames, TransmitterSettings{.firstPacket = firstPacket}), channel);
    Receiver receiver;
    applyClockErrorSlider(receiver.state(), clockSlider);
    applyCarrierTuneSlider(receiver.state(), carrierTuneSlider);
    receiver.handsFree().setSettings(settings);
    Watcher watcher(receiver, picture);
    receiver.setObserver(&watcher);
    const std::span<const std::int16_t> samples(audio);
    for (std::size_t start = 0; start < samples.size(); start += kCaptureBlock) {
        receiver.feedBlock(
            samples.subspan(start, std::min<std::size_t>(kCaptureBlock, samples.size() - start)));
    }
    watcher.reception.carrierHz = tunedCarrierHz(receiver.state());
    return watcher.reception;
}

void print(const char* name, const Reception& r) {
    std::printf("%-28s carrier %7.2f Hz clock %+.6Lf realign %d |", name, r.carrierHz,
                r.clockAtPacket.empty() ? 0.0L : r.clockAtPacket.back(), r.realignments);
    for (std::size_t i = 0; i < r.framePsnr.size(); ++i) {
        std::printf(" %.1f/%d", r.framePsnr[i], r.frameRoll[i]);
    }
    std::printf("\n");
}

TEST(HandsFreeExplore, Clock) {
    const Canvas cat = photograph("chelsea");
    for (const double ratio : {0.995, 0.999, 0.9995, 0.9999, 0.99999, 1.00001, 1.0001, 1.0003, 1.001, 1.005}) {
        for (const std::uint64_t seed : {4U, 5U}) {
        const ChannelSettings channel{.snrDb = 20.0, .clockRatio = ratio, .seed = seed};
        const Reception r = receive(cat, 3, channel, 6, HandsFreeSettings{.clock = true});
        double worst = 0.0;
        double at40 = 0.0;
        for (std::size_t i = 40; i < r.clockAtPacket.size(); ++i) {
            const double e = 1e6 * static_cast<double>(r.clockAtPacket[i] - (ratio - 1.0));
            if (i == 40) at40 = e;
            worst = std::max(worst, std::fabs(e));
        }
        std::printf("clock %.5f seed %d: error at 40 %+.2f ppm, worst after %+.2f ppm\n", ratio, (int)seed, at40, worst);
        }
    }
}

TEST(HandsFreeExplore, Cases) {
    const Canvas smooth = smoothTestPicture();
    const Canvas cat = photograph("chelsea");
    const Canvas rocket = photograph("rocket");
    const Canvas bars = colourBars();
    for (const double ratio : {0.995, 0.996, 0.998, 1.003, 1.005}) {
        const ChannelSettings channel{.snrDb = 20.0, .clockRatio = ratio, .seed = 4};
        const int slider = static_cast<int>(std::lround(2000 - 400000 * (ratio - 1)));
        print(("manual clock " + std::to_string(ratio)).c_str(),
              receive(cat, 3, channel, 5, HandsFreeSettings{}, 10, slider));
        print(("auto clock only " + std::to_string(ratio)).c_str(),
              receive(cat, 3, channel, 5, HandsFreeSettings{.clock = true}));
        print(("auto all " + std::to_string(ratio)).c_str(),
              receive(cat, 3, channel, 5, HandsFreeSettings::all()));
    }
    for (const double offset : {-200.0, -110.0, -70.0, -40.0, 40.0, 70.0, 110.0, 200.0}) {
        const ChannelSettings channel{.snrDb = 20.0, .carrierOffsetHz = offset, .seed = 3};
        print(("carrier " + std::to_string(offset)).c_str(),
              receive(cat, 3, channel, 5, HandsFreeSettings::all()));
    }
    for (const double ratio : {0.995, 0.999, 0.9999, 1.0001, 1.001, 1.005}) {
        const ChannelSettings channel{.snrDb = 20.0, .clockRatio = ratio, .seed = 4};
        print(("clock " + std::to_string(ratio)).c_str(),
              receive(cat, 3, channel, 5, HandsFreeSettings::all()));
    }
    for (const int first : {5, 11, 23}) {
        const ChannelSettings channel{.snrDb = 20.0, .seed = 5};
        print(("cat first " + std::to_string(first)).c_str(),
              receive(cat, first, channel, 4, HandsFreeSettings::all()));
        print(("rocket first " + std::to_string(first)).c_str(),
              receive(rocket, first, channel, 4, HandsFreeSettings::all()));
        print(("bars first " + std::to_string(first)).c_str(),
              receive(bars, first, channel, 4, HandsFreeSettings::all()));
        print(("smooth first " + std::to_string(first)).c_str(),
              receive(smooth, first, channel, 4, HandsFreeSettings::all()));
    }
    const ChannelSettings all{.snrDb = 20.0, .carrierOffsetHz = 95.0, .clockRatio = 1.0005, .seed = 6};
    print("all at once", receive(cat, 17, all, 5, HandsFreeSettings::all()));
}

}  // namespace
}  // namespace tarnview
namespace tarnview {
namespace {
class Dump : public PacketObserver {
  public:
    explicit Dump(const Receiver& r) : r_(r) {}
    void packetCompleted(const PacketReport& p) override {
        std::printf("%3lld sync %4d agree %2d drawn %d fp %2d cd %2d clock %+.6Lf carrier %.2f\n",
                    static_cast<long long>(p.packet), p.syncPosition, p.agreementCount, p.drawn,
                    p.framePacket, r_.state().syncCountdown, r_.state().clockCorrection,
                    tunedCarrierHz(r_.state()));
    }
    const Receiver& r_;
};
TEST(HandsFreeExplore, Dump) {
    const Canvas cat = photograph("chelsea");
    const ChannelSettings channel{.snrDb = 20.0, .clockRatio = 0.999, .seed = 4};
    const std::vector<std::int16_t> audio = simulateChannel(
        transmitFrames(cat, 5, TransmitterSettings{.firstPacket = 3}), channel);
    Receiver receiver;
    receiver.handsFree().setSettings(HandsFreeSettings::all());
    Dump dump(receiver);
    receiver.setObserver(&dump);
    const std::span<const std::int16_t> samples(audio);
    for (std::size_t start = 0; start < samples.size(); start += kCaptureBlock) {
        receiver.feedBlock(
            samples.subspan(start, std::min<std::size_t>(kCaptureBlock, samples.size() - start)));
    }
}
}  // namespace
}  // namespace tarnview
namespace tarnview {
namespace {
class PosDump : public PacketObserver {
  public:
    explicit PosDump(const Receiver& r) : r_(r) {}
    void packetCompleted(const PacketReport& p) override {
        std::printf("%3lld sync %4d agree %2d interp %.3f c %.7Lf\n", static_cast<long long>(p.packet),
                    p.syncPosition, p.agreementCount,
                    interpolatedPeak(r_.searchPeak()), r_.state().clockCorrection);
    }
    const Receiver& r_;
};
TEST(HandsFreeExplore, Positions) {
    const Canvas cat = photograph("chelsea");
    const ChannelSettings channel{.snrDb = 20.0, .clockRatio = 0.995, .seed = 4};
    const std::vector<std::int16_t> audio = simulateChannel(
        transmitFrames(cat, 3, TransmitterSettings{.firstPacket = 3}), channel);
    Receiver receiver;
    receiver.handsFree().setSettings(HandsFreeSettings{.clock = true});
    PosDump dump(receiver);
    receiver.setObserver(&dump);
    const std::span<const std::int16_t> samples(audio);
    for (std::size_t start = 0; start < samples.size(); start += kCaptureBlock) {
        receiver.feedBlock(
            samples.subspan(start, std::min<std::size_t>(kCaptureBlock, samples.size() - start)));
    }
}
}  // namespace
}  // namespace tarnview
