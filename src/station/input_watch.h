// SPDX-License-Identifier: GPL-3.0-or-later
// What the station tells about its input besides the frames: when it went quiet and when it
// came back, and what was lost, at most once an interval and with totals. Plain C++: the clock
// is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnview {

using SteadyClock = std::chrono::steady_clock;

// No input for this long finishes the frame in progress and is told.
inline constexpr SteadyClock::duration kInputQuietAfter = std::chrono::seconds(2);
// Loss is told at most this often; a machine under overload loses input on every read.
inline constexpr SteadyClock::duration kLossReportInterval = std::chrono::seconds(10);

class QuietWatch {
  public:
    explicit QuietWatch(SteadyClock::duration quietAfter = kInputQuietAfter)
        : quietAfter_(quietAfter) {}

    // A block came. When it ends a quiet spell, how long the input was away.
    std::optional<SteadyClock::duration> blockArrived(SteadyClock::time_point now);
    // True once per quiet spell, when the input has been away for quietAfter; never before the
    // first block, since a sender that has not started yet is no news.
    bool wentQuiet(SteadyClock::time_point now);
    // "input went quiet: nothing for 2.0 s"
    std::string quietLine() const;

  private:
    SteadyClock::duration quietAfter_;
    std::optional<SteadyClock::time_point> lastBlock_;
    bool quiet_ = false;
};

// "input resumed after 12.3 s"
std::string inputResumedLine(SteadyClock::duration away);

struct InputLoss {
    std::int64_t lostSamples = 0;       // at 8000 Hz, as the source counted or estimated them
    std::int64_t droppedDatagrams = 0;  // by a full receive queue
    std::int64_t strayBytes = 0;        // of odd-length datagrams

    bool any() const { return lostSamples > 0 || droppedDatagrams > 0 || strayBytes > 0; }
    bool operator==(const InputLoss&) const = default;
};

// "2.4 s of input lost (310 datagrams dropped by a full receive queue); 1 stray byte of an
// odd-length datagram dropped", the parts that are not zero; durations under 0.1 s in ms.
std::string describeLoss(const InputLoss& loss);

class LossReport {
  public:
    explicit LossReport(SteadyClock::duration interval = kLossReportInterval)
        : interval_(interval) {}

    // The line to log now: the totals, when they grew since the last line and that line is at
    // least an interval old.
    std::optional<std::string> due(const InputLoss& totals, SteadyClock::time_point now);

  private:
    SteadyClock::duration interval_;
    InputLoss told_;
    std::optional<SteadyClock::time_point> lastLine_;
};

}  // namespace tarnview
