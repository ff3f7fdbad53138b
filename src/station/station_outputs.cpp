// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/station_outputs.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace tarnview {

// Turns the receiver's packet reports into finished frames. packetCompleted feeds the tally and,
// once a frame is complete, has saveFrame number it, log it and pass its picture to the gallery,
// the daily video and the hook. finishFrameInProgress takes the same way out for a frame whose
// input stopped; finishedAtPacket_ then keeps that frame from being saved again.
std::string stationStatusLine(std::int64_t frame, const FrameFacts& facts) {
    char text[192];
    // The correction is a fraction: 0.0000025 prints as +2.50 ppm.
    std::snprintf(text, sizeof text,
                  "%s frame %lld: carrier %.2f Hz, clock correction %+.2f ppm, agreement %.1f %%",
                  isoUtc(facts.time).c_str(), static_cast<long long>(frame), facts.carrierHz,
                  static_cast<double>(facts.clockCorrection) * 1e6, facts.meanAgreement);
    return text;
}

StationOutputs::StationOutputs(Receiver& receiver, StationGallery* gallery, FrameHook* hook,
                               StationLog log, bool quiet)
    : receiver_(receiver), gallery_(gallery), hook_(hook), log_(std::move(log)), quiet_(quiet) {}

void StationOutputs::packetCompleted(const PacketReport& report) {
    packets_ = report.packet;
    const bool completed = tally_.add(report, WallClock::now());
    if (report.drawn) {
        lastDrawn_ = report;
        drawnInFrame_ += 1;
        // After an early finish at packet 40, a drawn packet 41 still counts as that frame; 40 or
        // 3 counts as a new one, whose record must not be skipped.
        if (finishedAtPacket_ != 0 && report.framePacket <= finishedAtPacket_) {
            // A new frame began: the one finished early is over.
            finishedAtPacket_ = 0;
            receiver_.recorder().skipNextFrameRecord(false);
        }
    }
    if (!completed) {
        return;
    }
    // Reset before the early return too, or a later quiet spell would take this frame for one in
    // progress.
    drawnInFrame_ = 0;
    if (finishedAtPacket_ != 0) {
        // Saved already when the input went quiet; the recorder passed over it too.
        finishedAtPacket_ = 0;
        return;
    }
    saveFrame(receiver_.pictureStage().picture(), {});
}

bool StationOutputs::finishFrameInProgress() {
    // A second call for the same frame, as when the input goes quiet and the source then fails,
    // changes nothing.
    if (drawnInFrame_ == 0 || finishedAtPacket_ != 0) {
        return false;
    }
    // The last drawn packet's report again, now completing the frame: the tally keeps the same
    // agreement for its slot and describes the frame as the picture shows it.
    PacketReport last = lastDrawn_;
    last.frameCompleted = true;
    tally_.add(last, WallClock::now());
    Canvas picture = receiver_.pictureStage().picture();
    enlargeFrame(picture);
    Recorder& recorder = receiver_.recorder();
    if (recorder.recordingOn()) {
        recorder.writeFrameRecord(picture);
        recorder.skipNextFrameRecord(true);
    }
    finishedAtPacket_ = last.framePacket;
    drawnInFrame_ = 0;
    saveFrame(picture, ", input stopped after packet " + std::to_string(last.framePacket) + " of " +
                           std::to_string(kPacketsPerFrame));
    return true;
}

void StationOutputs::saveFrame(const Canvas& pictureArea, const std::string& note) {
    frames_ += 1;
    // Needs the tally to have just completed a frame, as both callers see to.
    const FrameFacts& facts = tally_.completed();
    if (!quiet_) {
        log_(stationStatusLine(frames_, facts) + note);
    }
    if (gallery_ == nullptr) {
        return;
    }
    // A throw skips the remaining steps: a picture that was not added reaches neither the daily
    // video nor the hook.
    try {
        const std::string picture = gallery_->addFrame(pictureArea, facts);
        if (dailyVideo_ != nullptr) {
            // The first ten characters are the day: "2026-12-17T18:00:00Z" gives "2026-12-17".
            dailyVideo_->pictureListed(isoUtc(facts.time).substr(0, 10));
        }
        if (hook_ != nullptr) {
            hook_->run(picture);
        }
    } catch (const std::exception& error) {
        log_(error.what());
    }
}

}  // namespace tarnview
