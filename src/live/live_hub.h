// SPDX-License-Identifier: GPL-3.0-or-later
// What the server's connections share, on the server's thread: the station's state, the
// viewers to push to, the count of open connections, their limits and the picture folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>

#include "live/live_limits.h"
#include "live/live_state.h"
#include "live/picture_path.h"
#include "live/request_rules.h"

namespace tarnview {

class ViewerSession;

class LiveHub {
  public:
    // gallery: the picture folder, open (openPictureFolder), or nothing; the hub closes it.
    LiveHub(std::optional<OpenFile> gallery, LiveState state, const LiveLimits& limits,
            HostNames names)
        : gallery_(std::move(gallery)),
          state_(std::move(state)),
          limits_(limits),
          names_(std::move(names)) {}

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
    bool full() const { return connections_ >= limits_.connections; }

    void join(ViewerSession* viewer) { viewers_.insert(viewer); }
    void leave(ViewerSession* viewer) { viewers_.erase(viewer); }
    std::size_t viewers() const { return viewers_.size(); }
    void publish(const LiveMessage& message);

    LiveState& state() { return state_; }
    // The picture folder's descriptor, the base of every path under /pictures/; -1 without one.
    int gallery() const { return gallery_ ? gallery_->get() : -1; }
    const HostNames& names() const { return names_; }
    const LiveLimits& limits() const { return limits_; }

  private:
    std::optional<OpenFile> gallery_;
    LiveState state_;
    std::set<ViewerSession*> viewers_;
    LiveLimits limits_;
    HostNames names_;
    std::size_t connections_ = 0;
};

}  // namespace tarnview
