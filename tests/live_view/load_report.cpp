// SPDX-License-Identifier: GPL-3.0-or-later
#include "load_report.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>

#include "core/constants.h"

namespace tarnview::live_test {

namespace {

// A floating-point duration takes the clock's ticks without a cast and keeps the fraction, so 250
// ms comes out as 0.25.
double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The values go through C variable arguments, so callers pass only what printf can read: c_str()
// for a string, a cast to long long for a 64-bit number. Text past 319 characters is cut off, not
// overrun, as snprintf is given the buffer's size.
template <typename... Values>
std::string format(const char* pattern, Values... values) {
    char text[320];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// A gap or a step back in a viewer's packet numbers, in words; empty when there is none.
std::string orderFault(const std::vector<Arrival>& arrivals) {
    // Compares each arrival with the one before it, so an empty or single-entry list has no fault.
    // A snapshot counts as a link in the chain: after a snapshot of packet 7 the next must be 8,
    // and both 7 again and 9 are faults. Only the first break is told.
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        if (arrivals[i].packet != arrivals[i - 1].packet + 1) {
            return format("packet %lld's update followed packet %lld's",
                          static_cast<long long>(arrivals[i].packet),
                          static_cast<long long>(arrivals[i - 1].packet));
        }
    }
    return {};
}

// The earliest and latest arrival of one packet's update, taken over the steady viewers.
struct Spread {
    Clock::time_point first;
    Clock::time_point last;
};

}  // namespace

// Works in two passes, as a viewer can be called complete only once the last packet is known, and
// that is learnt from all steady viewers together. The viewers must have finished reading, and
// speed must not be zero, since the packet length is divided by it.
LoadReport judgeLoad(const std::vector<std::unique_ptr<Viewer>>& viewers,
                     const std::vector<Clock::time_point>& packetEnds, Clock::time_point feedStart,
                     double speed, LoadRules rules) {
    LoadReport report;
    // Keeps the first 20 faults and discards the rest, so a broken run stays readable; an empty
    // list still means that nothing was found.
    auto fault = [&report](std::string text) {
        if (report.faults.size() < 20) {
            report.faults.push_back(std::move(text));
        }
    };

    // The updates the station sent while the signal came, each with its first and last arrival
    // at a steady viewer; and the longest any update took from the station's clock to one.
    std::map<std::int64_t, Spread> updates;
    std::uint64_t bytes = 0;
    std::uint64_t received = 0;
    std::int64_t slowestDeliveryMillis = 0;
    for (const auto& viewer : viewers) {
        if (viewer->slow()) {
            continue;
        }
        for (const Arrival& arrival : viewer->arrivals()) {
            // A snapshot's arrival depends on when the viewer joined, not on the signal's pace, so
            // it would distort the delays.
            if (arrival.when < feedStart || arrival.snapshot) {
                continue;
            }
            bytes += arrival.bytes;
            ++received;
            // try_emplace leaves an existing entry alone, so the first arrival sets both ends and
            // later ones widen them: arrivals at 1.00, 1.03 and 0.99 s give 0.99 to 1.03.
            const auto slot =
                updates.try_emplace(arrival.packet, Spread{arrival.when, arrival.when}).first;
            slot->second.first = std::min(slot->second.first, arrival.when);
            slot->second.last = std::max(slot->second.last, arrival.when);
            slowestDeliveryMillis =
                std::max(slowestDeliveryMillis, arrival.unixMillis - arrival.stationMillis);
        }
    }
    // Must return here: the first and last packet and the mean size below need at least one
    // update.
    if (updates.empty()) {
        fault("no update came while the signal was sent");
        report.figures = format("%zu viewers, no updates", viewers.size());
        return report;
    }
    // The map is sorted by packet number, so its last key is the highest packet that any steady
    // viewer received.
    const std::int64_t lastPacket = updates.rbegin()->first;

    int steady = 0;
    int slowDropped = 0;
    int slowComplete = 0;
    for (std::size_t index = 0; index < viewers.size(); ++index) {
        const Viewer& viewer = *viewers[index];
        const std::string name = format("viewer %zu%s", index, viewer.slow() ? " (slow)" : "");
        if (!viewer.connected()) {
            fault(name + " never connected: " + viewer.dropReason());
            continue;
        }
        if (viewer.unreadable() > 0) {
            fault(format("%s: %d messages not in the documented layout", name.c_str(),
                         viewer.unreadable()));
        }
        if (viewer.arrivals().empty() || !viewer.arrivals().front().snapshot) {
            fault(name + ": the first message was not a snapshot");
        }
        if (const std::string order = orderFault(viewer.arrivals()); !order.empty()) {
            fault(format("%s: %s", name.c_str(), order.c_str()));
        }
        // Looks at the end of the list only; a hole in the middle is left to orderFault.
        const bool complete =
            !viewer.arrivals().empty() && viewer.arrivals().back().packet == lastPacket;
        if (viewer.slow()) {
            // Being closed is an accepted end for a slow viewer under either rule, so it is tested
            // before completeness.
            if (viewer.droppedByServer()) {
                ++slowDropped;
            } else if (complete && !rules.slowMustClose) {
                ++slowComplete;
            } else if (complete) {
                fault(name + " got every update though it stopped reading for the whole run");
            } else {
                fault(name + " neither got every update nor was closed");
            }
            continue;
        }
        ++steady;
        if (viewer.droppedByServer()) {
            fault(name + " was dropped: " + viewer.dropReason());
        } else if (!complete) {
            // Here -1 stands for a viewer that received nothing.
            fault(format("%s: last update packet %lld of %lld", name.c_str(),
                         viewer.arrivals().empty()
                             ? -1LL
                             : static_cast<long long>(viewer.arrivals().back().packet),
                         static_cast<long long>(lastPacket)));
        }
    }

    // An update for every packet: the receiver completes one per 2448 samples from its start.
    if (updates.size() + 1 < packetEnds.size()) {
        // One missing update is tolerated: 99 updates for 100 packets pass, 98 do not. Adding 1 to
        // the left side also avoids an unsigned wrap when no packet was sent.
        fault(format("%zu updates for %zu packets sent", updates.size(), packetEnds.size()));
    }

    // Late: an update trailing the pace of the signal by more than the earliest did, reaching
    // one viewer long after another, or reaching a viewer long after the station finished it.
    const double packetSeconds = kSamplesPerPacket / 8000.0 / speed;
    const std::int64_t firstPacket = updates.begin()->first;
    double leastLag = std::numeric_limits<double>::infinity();
    double mostLag = -leastLag;
    double widestSpread = 0;
    for (const auto& [packet, spread] : updates) {
        // At speed 1 a packet of 2448 samples lasts 0.306 s. If packet 10 is the first and arrives
        // 0.400 s after the start, its lag is 0.400; packet 12 at 1.100 s has 1.100 - 0.612 =
        // 0.488. Only the difference, 0.088 s, is judged, so a constant offset cancels out.
        const double lag = seconds(spread.first - feedStart) -
                           packetSeconds * static_cast<double>(packet - firstPacket);
        leastLag = std::min(leastLag, lag);
        mostLag = std::max(mostLag, lag);
        widestSpread = std::max(widestSpread, seconds(spread.last - spread.first));
    }
    const double late = std::chrono::duration<double>(kLateAfter).count();
    if (rules.timed && mostLag - leastLag > late) {
        fault(format("an update trailed the signal's pace by %.3f s more than the earliest",
                     mostLag - leastLag));
    }
    if (rules.timed && widestSpread > late) {
        fault(format("an update reached the last steady viewer %.3f s after the first",
                     widestSpread));
    }
    // Both sides are whole milliseconds, so 500 passes and 501 is a fault.
    if (rules.timed && slowestDeliveryMillis > kLateAfter.count()) {
        fault(format("an update reached a steady viewer %lld ms after the station finished it",
                     static_cast<long long>(slowestDeliveryMillis)));
    }
    // The mean size is taken over deliveries, not distinct packets: one update at three viewers
    // counts three times in both bytes and received.
    report.figures = format(
        "%zu viewers (%d steady; %d slow: %d closed by the server, %d kept up); %zu updates for "
        "%zu packets sent, %.0f bytes per update; lag behind the signal's pace varied by %.3f s; "
        "one update's widest spread across viewers %.3f s; station to viewer at most %lld ms",
        viewers.size(), steady, static_cast<int>(viewers.size()) - steady, slowDropped,
        slowComplete, updates.size(), packetEnds.size(),
        static_cast<double>(bytes) / static_cast<double>(received), mostLag - leastLag,
        widestSpread, static_cast<long long>(slowestDeliveryMillis));
    return report;
}

}  // namespace tarnview::live_test
