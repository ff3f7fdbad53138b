// SPDX-License-Identifier: GPL-3.0-or-later
// The reception side of the live view: after each packet, what the displays gained is encoded
// once and handed over; nothing here waits for, or knows of, any viewer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/receiver.h"
#include "live/live_message.h"

namespace tarnview {

using LiveMessage = std::shared_ptr<const std::vector<std::uint8_t>>;
using LivePublish = std::function<void(LiveMessage)>;

class LiveFeed : public PacketObserver {
  public:
    // next (not owned, may be nullptr) sees every report first, so the station's own outputs
    // come before the viewers'. publish must return at once; it is called on this thread.
    LiveFeed(const Receiver& receiver, PacketObserver* next, LivePublish publish);

    void packetCompleted(const PacketReport& report) override;
    // The station finished the frame in progress when its input went quiet: viewers take the
    // band as the last frame and count it, as the station saved and counted it.
    void frameFinishedEarly();

  private:
    // Brings the feed's copy of the band up to the picture's, returning whether anything
    // besides the packet's own lines changed (the frame moved, a message was drawn over it).
    bool followBand(const PacketReport& report);

    const Receiver& receiver_;
    PacketObserver* next_;
    LivePublish publish_;
    std::vector<Rgb> band_;  // what the viewers have been sent, kLiveBandRows x kLiveBandColumns
    LiveUpdate update_;      // reused, so its sections keep their storage
};

}  // namespace tarnview
