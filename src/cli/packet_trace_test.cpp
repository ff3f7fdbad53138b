// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/packet_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnview::cli {
namespace {

// Compares the trace line with literal text, so a change to a key, its order or the number of
// digits fails here. The first test fills in a whole report and checks the entire line; the second
// checks fragments for values that JSON cannot hold directly.
TEST(PacketTraceLine, HasEveryKeyInOrderWithExactNumbers) {
    PacketReport report;
    report.packet = 7;
    report.syncPosition = 13;
    report.manualPosition = 12;
    report.agreementCount = 77;
    // 17 digits show the double nearest to -0.1, hence the trailing 1 in the expected text.
    report.frequencyTrack = -0.1;
    report.frequencyLabel = "Frequency offset = 9.7Hz";
    report.levelRatio = 1.0F / 3.0F;
    report.drawn = true;
    report.framePacket = 32;
    report.syncCountdown = -3;
    report.clockCorrection = 0.0025L;
    report.carrierHz = 1500.0;
    EXPECT_EQ(packetTraceLine(report),
              "{\"packet\":7,\"syncPosition\":13,\"manualPosition\":12,\"agreementCount\":77,"
              "\"frequencyTrack\":-0.10000000000000001,"
              "\"frequencyLabel\":\"Frequency offset = 9.7Hz\",\"levelRatio\":0.333333343,"
              "\"drawn\":true,\"framePacket\":32,\"syncCountdown\":-3,"
              "\"clockCorrection\":0.0025000000000000001,\"carrierHz\":1500}");
}

TEST(PacketTraceLine, NotFiniteValuesAndOddTextsStayValidJson) {
    PacketReport report;
    report.levelRatio = std::numeric_limits<float>::quiet_NaN();
    report.frequencyLabel = "a\"b\\c\n";
    const std::string line = packetTraceLine(report);
    // The comma in the searched text marks the end of the value, so null or 0 cannot match just
    // the start of a longer one.
    EXPECT_NE(line.find("\"levelRatio\":null,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"frequencyLabel\":\"a\\\"b\\\\c\\u000a\""), std::string::npos) << line;
    // frequencyTrack and drawn were not set above, so these two lines also pin the defaults of
    // PacketReport.
    EXPECT_NE(line.find("\"frequencyTrack\":0,"), std::string::npos) << line;
    EXPECT_NE(line.find("\"drawn\":false,"), std::string::npos) << line;

    report.levelRatio = std::numeric_limits<float>::infinity();
    EXPECT_NE(packetTraceLine(report).find("\"levelRatio\":null,"), std::string::npos);
}

}  // namespace
}  // namespace tarnview::cli
