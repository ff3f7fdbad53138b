// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the browser test: adds received frames to a station's picture folder, as
// `receive --gallery` would. Each frame is one of our photographs or built-in pictures, shifted
// sideways so no two look alike, sent by our transmitter and decoded by the receiver; its time
// is made up, ten seconds after the one before from 2026-12-17 12:00:00 UTC, so the names are
// known.
//
//   station_feeder DIR FIRST COUNT    frames FIRST .. FIRST + COUNT - 1
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/receiver.h"
#include "gallery/frame_tally.h"
#include "station/station_gallery.h"
#include "transmit/photographs.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace {

using namespace tarnview;

Canvas sentPicture(int index) {
    const Canvas pictures[] = {smoothTestPicture(), colourBars(), photograph("chelsea"),
                               photograph("rocket")};
    const Canvas& base = pictures[index % 4];
    Canvas shifted(base.width(), base.height(), rgb(0, 0, 0));
    const int shift = (index / 4) * 40;
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            shifted.setPixel(x, y, base.pixel((x + shift) % base.width(), y));
        }
    }
    return shifted;
}

class LastFrame : public PacketObserver {
  public:
    explicit LastFrame(const Receiver& receiver) : receiver_(receiver) {}
    void packetCompleted(const PacketReport& report) override {
        if (tally_.add(report, WallClock::now())) {
            facts_ = tally_.completed();
            picture_ = receiver_.pictureStage().picture();
        }
    }
    const std::optional<FrameFacts>& facts() const { return facts_; }
    const Canvas& picture() const { return picture_; }

  private:
    const Receiver& receiver_;
    FrameTally tally_;
    std::optional<FrameFacts> facts_;
    Canvas picture_{1, 1, 0};
};

void addFrame(StationGallery& gallery, int index) {
    // Starting at packet 3 lines the first frame up with a receiver started with the signal.
    TransmitterSettings settings;
    settings.firstPacket = 3;
    const std::vector<std::int16_t> samples = transmitFrames(sentPicture(index), 2, settings);
    auto receiver = std::make_unique<Receiver>();
    LastFrame last(*receiver);
    receiver->setObserver(&last);
    constexpr std::size_t kBlock = 1024;
    for (std::size_t start = 0; start < samples.size(); start += kBlock) {
        receiver->feedBlock(
            std::span(samples).subspan(start, std::min(kBlock, samples.size() - start)));
    }
    if (!last.facts()) {
        throw std::runtime_error("the receiver completed no frame");
    }
    FrameFacts facts = *last.facts();
    facts.time = std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours{12} +
                 std::chrono::seconds{10 * index};
    std::printf("%s\n", gallery.addFrame(last.picture(), facts).c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: station_feeder DIR FIRST COUNT\n");
        return 2;
    }
    try {
        StationGallery gallery(argv[1], 0, [](const std::string& line) {
            std::fprintf(stderr, "station_feeder: %s\n", line.c_str());
        });
        const int first = std::stoi(argv[2]);
        const int count = std::stoi(argv[3]);
        for (int index = first; index < first + count; ++index) {
            addFrame(gallery, index);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "station_feeder: %s\n", error.what());
        return 1;
    }
    return 0;
}
