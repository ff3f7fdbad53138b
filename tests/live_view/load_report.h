// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the live-view tests: what a load run's viewers saw, judged against what was sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "viewer.h"

namespace tarnview::live_test {

// Longest an update may trail the pace of the signal, or the same update at another viewer.
inline constexpr std::chrono::milliseconds kLateAfter{500};

struct LoadReport {
    std::string figures;              // one line: counts and delays measured
    std::vector<std::string> faults;  // each fault found, in words; empty when the run passed
};

struct LoadRules {
    bool slowMustClose = false;  // a slow viewer that got everything is a fault too
    // Delays past kLateAfter are faults, not only figures: for the bench, on a quiet machine.
    // A test cannot hold them, as they measure whatever else the machine is doing.
    bool timed = false;
};

// packetEnds: when each packet's last datagram was sent, from feedStart on, at `speed` times
// real time.
LoadReport judgeLoad(const std::vector<std::unique_ptr<Viewer>>& viewers,
                     const std::vector<Clock::time_point>& packetEnds, Clock::time_point feedStart,
                     double speed, LoadRules rules);

}  // namespace tarnview::live_test
