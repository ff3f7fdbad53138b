// SPDX-License-Identifier: GPL-3.0-or-later
// The live view's push message: one packet's worth of the displays, or the whole of them for a
// viewer that has just come, in the binary layout docs/live.md gives. Encoded once on the
// station's side and sent as it stands to every viewer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnview {

inline constexpr std::uint8_t kLiveMessageVersion = 1;
inline constexpr int kLiveHeaderBytes = 64;

// The band as the page draws it: 96 lines of 257 pixels, 3 bytes (R, G, B) a pixel.
inline constexpr int kLiveBandColumns = 257;
inline constexpr int kLiveBandRows = 96;
inline constexpr int kLiveLinesPerPacket = 3;
inline constexpr int kLiveLinesBytes = kLiveLinesPerPacket * kLiveBandColumns * 3;  // 2313
inline constexpr int kLiveBandBytes = kLiveBandRows * kLiveBandColumns * 3;         // 74016
// The correlation waterfall's written columns and its rows, one grey byte a pixel.
inline constexpr int kLiveWaterfallColumns = 341;
inline constexpr int kLiveWaterfallRows = 128;
inline constexpr int kLiveWaterfallBytes = kLiveWaterfallColumns * kLiveWaterfallRows;
// The frequency chart keeps this many points, as the window's chart is wide.
inline constexpr int kLiveChartPoints = 70;
inline constexpr std::size_t kLiveInputTextMax = 1024;

// Which sections follow the header, in this order.
enum LiveFlag : std::uint8_t {
    kLiveDrawn = 1U << 0U,           // 3 new lines of the band at rows 3 * (framePacket - 1)
    kLiveFrameCompleted = 1U << 1U,  // the band now holds a whole frame: the last frame
    kLiveWaterfallRow = 1U << 2U,    // one waterfall row, at waterfallRow
    kLiveBand = 1U << 3U,            // the whole band, replacing what the viewer has
    kLiveSnapshot = 1U << 4U,        // the last frame, whole waterfall, chart, input, gallery
};

// What every message carries, read by the status line and the small displays.
struct LiveStatus {
    std::int64_t packet = 0;      // 1 for the first completed packet
    std::int64_t unixMillis = 0;  // the station's clock when the packet was done, UTC
    double carrierHz = 0.0;
    double clockCorrectionPpm = 0.0;
    double frequencyTrackHz = 0.0;
    float levelPixels = 0.0F;         // height of the level bar, 0..128
    std::int32_t agreementCount = 0;  // training agreement, of 80 preamble symbols
    std::int32_t framePacket = 0;     // 1..32; 0 before the first drawn packet
    std::int32_t syncCountdown = 0;   // picture lines still to skip; 0 while drawing
    std::int16_t waterfallRow = 0;    // the waterfall row drawn last, 0..127
    std::int16_t chartRow = 0;        // the frequency chart's newest point, row 35 at 0 Hz

    bool operator==(const LiveStatus&) const = default;
};

// A message in decoded form; the sections the flags leave out are empty.
struct LiveUpdate {
    std::uint8_t flags = 0;
    LiveStatus status;
    std::vector<std::uint8_t> lines;         // kLiveLinesBytes, with kLiveDrawn
    std::vector<std::uint8_t> waterfallRow;  // kLiveWaterfallColumns, with kLiveWaterfallRow
    std::vector<std::uint8_t> band;          // kLiveBandBytes, with kLiveBand
    // With kLiveSnapshot:
    std::vector<std::uint8_t> lastFrame;  // kLiveBandBytes
    std::vector<std::uint8_t> waterfall;  // kLiveWaterfallBytes, row 0 first
    std::vector<std::int16_t> chartRows;  // oldest first, at most kLiveChartPoints
    std::string input;                    // what the station listens to, UTF-8
    bool gallery = false;                 // whether /pictures/ is served

    bool operator==(const LiveUpdate&) const = default;
};

// Throws std::invalid_argument when a section's size does not match its flag.
std::vector<std::uint8_t> encodeLiveUpdate(const LiveUpdate& update);

// Empty for a message of another version, cut short, with bytes left over or with a section
// out of its range.
std::optional<LiveUpdate> decodeLiveUpdate(std::span<const std::uint8_t> message);

}  // namespace tarnview
