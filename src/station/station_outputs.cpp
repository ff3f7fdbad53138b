#include "station/station_outputs.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace tarnview {

std::string stationStatusLine(std::int64_t frame, const FrameFacts& facts) {
    char text[192];
    std::snprintf(text, sizeof text,
                  "%s frame %lld: carrier %.2f Hz, clock correction %+.2f ppm, agreement %.1f %%",
                  isoUtc(facts.time).c_str(), static_cast<long long>(frame), facts.carrierHz,
                  static_cast<double>(facts.clockCorrection) * 1e6, facts.meanAgreement);
    return text;
}

StationOutputs::StationOutputs(const Receiver& receiver, StationGallery* gallery, FrameHook* hook,
                               StationLog log, bool quiet)
    : receiver_(receiver), gallery_(gallery), hook_(hook), log_(std::move(log)), quiet_(quiet) {}

void StationOutputs::packetCompleted(const PacketReport& report) {
    packets_ = report.packet;
    if (!tally_.add(report, WallClock::now())) {
        return;
    }
    frames_ += 1;
    const FrameFacts& facts = tally_.completed();
    if (!quiet_) {
        log_(stationStatusLine(frames_, facts));
    }
    if (gallery_ == nullptr) {
        return;
    }
    try {
        const std::string picture = gallery_->addFrame(receiver_.pictureStage().picture(), facts);
        if (hook_ != nullptr) {
            hook_->run(picture);
        }
    } catch (const std::exception& error) {
        log_(error.what());
    }
}

}  // namespace tarnview
