// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/live_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace tarnview {
namespace {

// Byte i is 7 * i + seed, cut to 8 bits, so the first byte equals the seed. Since 7 is odd, the
// bytes run through all 256 values before they repeat. A different seed for each section makes
// sections that were swapped or shifted compare unequal.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFFU);
    }
    return bytes;
}

// A packet's message with values at the edges: packet 32 and waterfall row 127 are the last
// allowed, and the packet number and time need more than 32 bits. The fractions, such as 1500.25,
// are exact in binary, so the tests may compare them with ==.
LiveUpdate packetUpdate() {
    LiveUpdate update;
    update.flags = kLiveDrawn | kLiveWaterfallRow | kLiveFrameCompleted;
    update.status = {.packet = 1234567890123,
                     .unixMillis = 1797552000123,
                     .carrierHz = 1500.25,
                     .clockCorrectionPpm = -12.5,
                     .frequencyTrackHz = 3.75,
                     .levelPixels = 97.5F,
                     .agreementCount = 79,
                     .framePacket = 32,
                     .syncCountdown = 0,
                     .waterfallRow = 127,
                     .chartRow = -40};
    update.lines = pattern(kLiveLinesBytes, 1);
    update.waterfallRow = pattern(kLiveWaterfallColumns, 2);
    return update;
}

// What a viewer that has just come is sent. framePacket stays 0, which is valid here because
// kLiveDrawn is not set. The chart rows include -2 and the input a two-byte letter, so a lost sign
// or a length counted in letters would show.
LiveUpdate snapshotUpdate() {
    LiveUpdate update;
    update.flags = kLiveBand | kLiveSnapshot;
    update.status.packet = 5;
    update.band = pattern(kLiveBandBytes, 3);
    update.lastFrame = pattern(kLiveBandBytes, 4);
    update.waterfall = pattern(kLiveWaterfallBytes, 5);
    update.chartRows = {35, 36, -2, 200};
    update.input = "UDP 127.0.0.1:7355, raw s16le mono 48000 Hz — ü";
    update.gallery = true;
    return update;
}

TEST(LiveMessage, RoundTripsEveryKindOfMessage) {
    // No flags at all: a message that is only the header, as for a packet that draws nothing.
    LiveUpdate skipped;
    skipped.status.syncCountdown = 17;
    for (const LiveUpdate& update : {packetUpdate(), snapshotUpdate(), skipped}) {
        const std::vector<std::uint8_t> bytes = encodeLiveUpdate(update);
        const std::optional<LiveUpdate> decoded = decodeLiveUpdate(bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, update);
    }
    // 64 + 2313 + 341 = 2718 bytes. kLiveFrameCompleted is set too but adds none.
    EXPECT_EQ(encodeLiveUpdate(packetUpdate()).size(),
              std::size_t{kLiveHeaderBytes + kLiveLinesBytes + kLiveWaterfallColumns});
}

// The page and other clients read the header at fixed offsets, so the layout docs/live.md
// gives is checked byte by byte rather than only through our own decoder.
TEST(LiveMessage, HeaderSitsAtTheDocumentedOffsets) {
    const std::vector<std::uint8_t> bytes = encodeLiveUpdate(packetUpdate());
    // The second argument only names the type to read. memcpy takes the bytes in the host's order
    // and needs no alignment at the offset.
    const auto at = [&bytes]<typename T>(std::size_t offset, T) {
        T value{};
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    };
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], kLiveDrawn | kLiveFrameCompleted | kLiveWaterfallRow);
    EXPECT_EQ(at(4, std::int32_t{}), 32);
    EXPECT_EQ(at(8, std::int64_t{}), 1234567890123);
    EXPECT_EQ(at(16, std::int64_t{}), 1797552000123);
    EXPECT_EQ(at(24, double{}), 1500.25);
    EXPECT_EQ(at(32, double{}), -12.5);
    EXPECT_EQ(at(40, double{}), 3.75);
    EXPECT_EQ(at(48, float{}), 97.5F);
    EXPECT_EQ(at(52, std::int32_t{}), 79);
    EXPECT_EQ(at(56, std::int32_t{}), 0);
    EXPECT_EQ(at(60, std::int16_t{}), 127);
    EXPECT_EQ(at(62, std::int16_t{}), -40);
    // The lines come first after the header, then the waterfall row.
    EXPECT_EQ(bytes[kLiveHeaderBytes], 1);
    // Byte 64 + 2313 = 2377 holds the seed of the waterfall row's pattern, 2, where the lines
    // began with 1.
    EXPECT_EQ(bytes[kLiveHeaderBytes + kLiveLinesBytes], 2);
}

TEST(LiveMessage, RefusesMalformedMessages) {
    const std::vector<std::uint8_t> good = encodeLiveUpdate(snapshotUpdate());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // The flags still promise the band and the snapshot, but the message ends where the first of
    // them should begin.
    cases.push_back({"header only, sections flagged", {good.begin(), good.begin() + 64}});
    cases.push_back({"one byte short", {good.begin(), good.end() - 1}});
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"one byte over", longer});
    std::vector<std::uint8_t> version = good;
    version[0] = 2;
    cases.push_back({"another version", version});
    std::vector<std::uint8_t> unknownFlag = good;
    // The known flags take bits 0 to 4, so bit 7 belongs to none of them.
    unknownFlag[1] |= 0x80U;
    cases.push_back({"an unknown flag", unknownFlag});
    std::vector<std::uint8_t> framePacket = encodeLiveUpdate(packetUpdate());
    // Byte 4 is the low byte of framePacket, so 32 becomes 33, one past the last packet of a
    // frame.
    framePacket[4] = 33;
    cases.push_back({"frame packet 33", framePacket});
    std::vector<std::uint8_t> drawnAtZero = encodeLiveUpdate(packetUpdate());
    // Packet 0 is refused only together with lines: they would go to row 3 * (0 - 1) = -3.
    drawnAtZero[4] = 0;
    cases.push_back({"lines drawn at packet 0", drawnAtZero});
    std::vector<std::uint8_t> waterfallRow = encodeLiveUpdate(packetUpdate());
    waterfallRow[60] = 128;
    cases.push_back({"waterfall row 128", waterfallRow});
    std::vector<std::uint8_t> chartCount = good;
    // The chart's count follows the header, the band, the last frame and the waterfall: 64 + 2 *
    // 74016 + 43648 = 191744.
    const std::size_t chartAt = 64 + 2 * kLiveBandBytes + kLiveWaterfallBytes;
    chartCount[chartAt] = 71;
    cases.push_back({"71 chart points", chartCount});
    for (const Case& row : cases) {
        EXPECT_FALSE(decodeLiveUpdate(row.bytes).has_value()) << row.what;
    }
}

// Each update is valid but for one change: lines of 2312 bytes, a band of the right size without
// its flag, an input without kLiveSnapshot, and 71 chart points where 70 is the most.
TEST(LiveMessage, EncodingRefusesSectionsThatDoNotMatchTheFlags) {
    LiveUpdate shortLines = packetUpdate();
    shortLines.lines.pop_back();
    LiveUpdate unflaggedBand = packetUpdate();
    unflaggedBand.band = pattern(kLiveBandBytes, 0);
    LiveUpdate inputOutsideSnapshot = packetUpdate();
    inputOutsideSnapshot.input = "x";
    LiveUpdate longChart = snapshotUpdate();
    longChart.chartRows.resize(kLiveChartPoints + 1);
    for (const LiveUpdate& update : {shortLines, unflaggedBand, inputOutsideSnapshot, longChart}) {
        EXPECT_THROW(encodeLiveUpdate(update), std::invalid_argument);
    }
}

}  // namespace
}  // namespace tarnview
