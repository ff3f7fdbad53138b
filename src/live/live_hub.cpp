// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/live_hub.h"

#include <vector>

#include "live/viewer_session.h"

namespace tarnview {

void LiveHub::publish(const LiveMessage& message) {
    state_.apply(*message);
    // A viewer cut off while this runs leaves the set, so the round goes over a copy of it.
    const std::vector<ViewerSession*> round(viewers_.begin(), viewers_.end());
    for (ViewerSession* viewer : round) {
        viewer->push(message);
    }
}

}  // namespace tarnview
