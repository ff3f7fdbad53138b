// SPDX-License-Identifier: GPL-3.0-or-later
// What the server's connections share, on the server's thread: the station's state, the
// viewers to push to, the count of open connections and the picture folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "live/live_state.h"

namespace tarnview {

class ViewerSession;

// Bounds that keep a visitor from holding more of the server than a viewer needs.
inline constexpr std::size_t kMaxViewerQueue = 64;  // messages, about 20 s of packets
inline constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
inline constexpr std::size_t kMaxViewerMessageBytes = 4 * 1024;

class LiveHub {
  public:
    LiveHub(std::optional<std::filesystem::path> gallery, LiveState state,
            std::size_t maxConnections)
        : gallery_(std::move(gallery)), state_(std::move(state)), maxConnections_(maxConnections) {}

    // An open connection's place in the count; the place is given back when it goes.
    class Slot {
      public:
        explicit Slot(LiveHub* hub) : hub_(hub) { hub_->connections_ += 1; }
        Slot(Slot&& other) noexcept : hub_(std::exchange(other.hub_, nullptr)) {}
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot& operator=(Slot&&) = delete;
        ~Slot() {
            if (hub_ != nullptr) {
                hub_->connections_ -= 1;
            }
        }

      private:
        LiveHub* hub_;
    };
    bool full() const { return connections_ >= maxConnections_; }

    void join(ViewerSession* viewer) { viewers_.insert(viewer); }
    void leave(ViewerSession* viewer) { viewers_.erase(viewer); }
    std::size_t viewers() const { return viewers_.size(); }
    void publish(const LiveMessage& message);

    LiveState& state() { return state_; }
    // The folder's real path; empty without one.
    const std::optional<std::filesystem::path>& gallery() const { return gallery_; }

  private:
    std::optional<std::filesystem::path> gallery_;
    LiveState state_;
    std::set<ViewerSession*> viewers_;
    std::size_t maxConnections_;
    std::size_t connections_ = 0;
};

}  // namespace tarnview
