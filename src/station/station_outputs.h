// SPDX-License-Identifier: GPL-3.0-or-later
// What the station does with every completed frame: a status line, a picture in the picture
// folder, and a run of the on-frame program; the same for a frame the input stopped in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/receiver.h"
#include "gallery/frame_tally.h"
#include "station/day_video.h"
#include "station/frame_hook.h"
#include "station/station_gallery.h"

namespace tarnview {

using StationLog = std::function<void(const std::string&)>;

// "2026-12-17T18:00:00Z frame 3: carrier 1500.00 Hz, clock correction +0.00 ppm, agreement …"
std::string stationStatusLine(std::int64_t frame, const FrameFacts& facts);

class StationOutputs : public PacketObserver {
  public:
    // gallery and hook may be nullptr; none is owned. Without quiet, every frame is logged.
    // The receiver's recorder takes the frames the input stopped in.
    StationOutputs(Receiver& receiver, StationGallery* gallery, FrameHook* hook, StationLog log,
                   bool quiet);

    // A picture that cannot be saved is logged and reception goes on.
    void packetCompleted(const PacketReport& report) override;

    // The input went quiet: the frame in progress, if a packet of it was drawn, is finished as
    // far as it came (status line, picture, program, record) and true is returned. Should the
    // input resume within that frame, its completion is not saved again.
    bool finishFrameInProgress();

    // With a gallery: each day's video once the day is over. Not owned; nullptr for none.
    void setDailyVideo(DailyVideo* dailyVideo) { dailyVideo_ = dailyVideo; }

    std::int64_t packets() const { return packets_; }
    std::int64_t frames() const { return frames_; }

  private:
    void saveFrame(const Canvas& picture, const std::string& note);

    Receiver& receiver_;
    StationGallery* gallery_;
    FrameHook* hook_;
    DailyVideo* dailyVideo_ = nullptr;
    StationLog log_;
    bool quiet_;
    FrameTally tally_;
    std::int64_t packets_ = 0;
    std::int64_t frames_ = 0;
    PacketReport lastDrawn_;
    int drawnInFrame_ = 0;  // packets drawn since the last frame was saved
    // The packet a frame was finished early at; 0 when no such frame is still in progress.
    std::int32_t finishedAtPacket_ = 0;
};

}  // namespace tarnview
