// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/live_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "core/constants.h"

namespace tarnview {

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the rest as it stands.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20U) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The result carries its own quotes, so it goes into the JSON as it is: 1500 gives
// "1970-01-01T00:00:01.500Z".
std::string isoMillis(std::int64_t unixMillis) {
    const std::time_t seconds = static_cast<std::time_t>(unixMillis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\"", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(unixMillis % 1000));
    return text;
}

// JSON has no infinities or NaN; a value the receiver could not measure is null.
std::string number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

LiveState::LiveState(std::string input, bool gallery) {
    // apply never touches these flags, so what snapshot encodes is marked as a snapshot with a
    // band, whichever messages came before.
    state_.flags = kLiveBand | kLiveSnapshot;
    // The window's band starts black, its waterfall white.
    state_.band.assign(kLiveBandBytes, 0);
    // The buffers get their full size here because apply copies lines and rows into them in place
    // and does not grow them.
    state_.lastFrame.assign(kLiveBandBytes, 0);
    state_.waterfall.assign(kLiveWaterfallBytes, 255);
    state_.gallery = gallery;
    setInput(std::move(input));
}

void LiveState::setInput(std::string input) {
    if (input.size() > kLiveInputTextMax) {
        // Cut before a character, not inside one.
        std::size_t size = kLiveInputTextMax;
        // input[size] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut
        // would split a character, so the cut moves back to that character's first byte and the
        // whole character goes.
        while (size > 0 && (static_cast<unsigned char>(input[size]) & 0xC0U) == 0x80U) {
            size -= 1;
        }
        input.resize(size);
    }
    state_.input = std::move(input);
    // The cached message still holds the old input, so the next snapshot has to encode again.
    snapshot_.reset();
}

void LiveState::apply(const std::vector<std::uint8_t>& message) {
    const std::optional<LiveUpdate> decoded = decodeLiveUpdate(message);
    if (!decoded) {
        return;
    }
    const LiveUpdate& update = *decoded;
    const LiveStatus& status = update.status;
    // The order of these steps matters: a full band replaces the old one first, then new lines are
    // drawn over it, and only then may the band be kept as a completed frame.
    if ((update.flags & kLiveBand) != 0) {
        state_.band = update.band;
    }
    if ((update.flags & kLiveDrawn) != 0) {
        // framePacket counts from 1, so packet 1 lands at offset 0 and packet 3 at twice
        // kLiveLinesBytes.
        const auto at = static_cast<std::ptrdiff_t>(status.framePacket - 1) * kLiveLinesBytes;
        std::ranges::copy(update.lines, state_.band.begin() + at);
    }
    if ((update.flags & kLiveFrameCompleted) != 0) {
        state_.lastFrame = state_.band;
        frames_ += 1;
    }
    if ((update.flags & kLiveWaterfallRow) != 0) {
        const auto at = static_cast<std::ptrdiff_t>(status.waterfallRow) * kLiveWaterfallColumns;
        std::ranges::copy(update.waterfallRow, state_.waterfall.begin() + at);
    }
    // A point per packet; a message about the frame alone repeats the packet it follows.
    if (status.packet != state_.status.packet) {
        chart_.push_back(status.chartRow);
        // At most one point is added per call, so dropping one from the front is enough to hold
        // the limit.
        if (chart_.size() > kLiveChartPoints) {
            chart_.pop_front();
        }
    }
    state_.status = status;
    snapshot_.reset();
}

// The message is shared, not copied: a later change resets only this object's pointer, and a
// caller still sending the earlier snapshot keeps its bytes.
LiveMessage LiveState::snapshot() {
    if (!snapshot_) {
        // The deque is the chart's real store, oldest point first; the rows in state_ are
        // refreshed only here, just before encoding.
        state_.chartRows.assign(chart_.begin(), chart_.end());
        snapshot_ = std::make_shared<const std::vector<std::uint8_t>>(encodeLiveUpdate(state_));
    }
    return snapshot_;
}

std::string LiveState::statusJson(std::size_t viewers) const {
    const LiveStatus& status = state_.status;
    std::string json = "{";
    json += "\"packet\":" + std::to_string(status.packet);
    json += ",\"framePacket\":" + std::to_string(status.framePacket);
    json += ",\"frames\":" + std::to_string(frames_);
    // Packet 0 means that no packet has been taken in yet, so there is no time to report.
    json +=
        ",\"time\":" + (status.packet == 0 ? std::string("null") : isoMillis(status.unixMillis));
    json += ",\"carrierHz\":" + number(status.carrierHz);
    json += ",\"clockCorrectionPpm\":" + number(status.clockCorrectionPpm);
    json += ",\"frequencyTrackHz\":" + number(status.frequencyTrackHz);
    // Starting with 100.0 makes the whole expression floating point, so the percentage keeps its
    // fraction.
    json += ",\"agreementPercent\":" + number(100.0 * status.agreementCount / kPreambleSymbols);
    json += ",\"levelPixels\":" + number(status.levelPixels);
    json += ",\"syncCountdown\":" + std::to_string(status.syncCountdown);
    json += ",\"input\":" + jsonString(state_.input);
    json += ",\"gallery\":" + std::string(state_.gallery ? "true" : "false");
    json += ",\"viewers\":" + std::to_string(viewers);
    return json + "}\n";
}

}  // namespace tarnview
