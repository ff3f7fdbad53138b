// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/input_watch.h"

#include <cstdio>

#include "core/constants.h"
#include "core/counted.h"

namespace tarnview {
namespace {

// Turns the station's input events into log lines and holds back those that would repeat.
// QuietWatch runs on the caller's clock: blockArrived stores the time of the last block and ends a
// quiet spell, wentQuiet compares that time with the limit and starts one. LossReport keeps the
// totals it last told and when, and passes changed totals to describeLoss once the interval has
// run out.
std::string seconds(SteadyClock::duration span) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(span).count());
    return text;
}

// Never "0.0 s": a loss of a few samples is still a loss.
std::string samplesAsTime(std::int64_t samples) {
    char text[48];
    if (samples * 10 >= kSampleRate) {
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(samples) / kSampleRate);
    } else {
        // Rounds up so that a single lost sample still shows: at 8000 Hz, 1 sample gives 8999 /
        // 8000 = 1 ms and 799 give 806999 / 8000 = 100 ms, while 800 take the branch above.
        const std::int64_t milliseconds = (samples * 1000 + kSampleRate - 1) / kSampleRate;
        std::snprintf(text, sizeof text, "%lld ms", static_cast<long long>(milliseconds));
    }
    return text;
}

}  // namespace

std::optional<SteadyClock::duration> QuietWatch::blockArrived(SteadyClock::time_point now) {
    std::optional<SteadyClock::duration> away;
    if (quiet_) {
        // Counts from the last block, not from when the quiet was noticed. lastBlock_ holds a time
        // here, as wentQuiet sets quiet_ only after a block has come.
        away = now - *lastBlock_;
        quiet_ = false;
    }
    lastBlock_ = now;
    return away;
}

bool QuietWatch::wentQuiet(SteadyClock::time_point now) {
    if (quiet_ || !lastBlock_ || now - *lastBlock_ < quietAfter_) {
        return false;
    }
    quiet_ = true;
    return true;
}

std::string QuietWatch::quietLine() const {
    return "input went quiet: nothing for " + seconds(quietAfter_);
}

std::string inputResumedLine(SteadyClock::duration away) {
    return "input resumed after " + seconds(away);
}

std::string describeLoss(const InputLoss& loss) {
    std::string text;
    if (loss.lostSamples > 0 || loss.droppedDatagrams > 0) {
        text = loss.lostSamples > 0 ? samplesAsTime(loss.lostSamples) + " of input lost"
                                    : std::string("input lost");
        if (loss.droppedDatagrams > 0) {
            text += " (" + counted(loss.droppedDatagrams, "datagram", "datagrams") +
                    " dropped by a full receive queue)";
        }
    }
    if (loss.strayBytes > 0) {
        text += text.empty() ? "" : "; ";
        text += counted(loss.strayBytes, "stray byte of an odd-length datagram",
                        "stray bytes of odd-length datagrams") +
                " dropped";
    }
    return text;
}

std::optional<std::string> LossReport::due(const InputLoss& totals, SteadyClock::time_point now) {
    if (totals == told_ || !totals.any() || (lastLine_ && now - *lastLine_ < interval_)) {
        return std::nullopt;
    }
    // Totals turned away above are not stored, so what grew meanwhile is part of the next line.
    told_ = totals;
    lastLine_ = now;
    return "so far: " + describeLoss(totals);
}

}  // namespace tarnview
