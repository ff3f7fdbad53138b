// SPDX-License-Identifier: GPL-3.0-or-later
// The server's picture of the station, kept from the messages it passes on, so that a viewer
// who comes in the middle of a frame gets everything at once and scripts can ask for the
// status. Lives on the server's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "live/live_feed.h"
#include "live/live_message.h"

namespace tarnview {

class LiveState {
  public:
    LiveState(std::string input, bool gallery);

    // Takes in a message the feed made; one that does not decode changes nothing.
    void apply(const std::vector<std::uint8_t>& message);
    void setInput(std::string input);

    // The whole state as one message; made again only after something changed.
    LiveMessage snapshot();
    // status.json's document; viewers is the number of live pages connected.
    std::string statusJson(std::size_t viewers) const;

  private:
    LiveUpdate state_;  // flags band and snapshot, every section present
    std::deque<std::int16_t> chart_;
    std::int64_t frames_ = 0;
    LiveMessage snapshot_;
};

}  // namespace tarnview
