// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/receiver.h"
#include "equaliser/training.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarnview {
namespace {

// Copies what feedBlock reports through the observer, so a test can inspect packets after the call
// returns. Its reports vector grows by one per completed packet, and labels stays index for index
// in step with it.
class Collector : public PacketObserver {
  public:
    void packetCompleted(const PacketReport& report) override {
        reports.push_back(report);
        // The report's frequencyLabel is a view valid until the next packet, so its text is copied
        // into an owned string; the views left inside stored reports go stale.
        labels.emplace_back(report.frequencyLabel);
    }
    std::vector<PacketReport> reports;
    std::vector<std::string> labels;
};

TEST(Receiver, CompletesTheFirstPacketAtSample2447ThenOneEvery2448) {
    Receiver receiver;
    Collector collector;
    receiver.setObserver(&collector);
    // Blocks of one sample let fed name the exact sample at which a packet completes.
    const std::vector<std::int16_t> zeros(1);
    long fed = 0;
    std::vector<long> completions;
    while (fed < 2447 + 2 * 2448) {
        receiver.feedBlock(zeros);
        ++fed;
        if (collector.reports.size() > completions.size()) {
            completions.push_back(fed);
        }
    }
    EXPECT_EQ(completions, (std::vector<long>{2447, 2447 + 2448, 2447 + 2 * 2448}));
    EXPECT_EQ(collector.reports.back().packet, 3);
}

TEST(Receiver, SilenceKeepsEveryStageQuietAndFinite) {
    Receiver receiver;
    Collector collector;
    receiver.setObserver(&collector);
    const std::vector<std::int16_t> zeros(1024);
    // 80 blocks of 1024 give 81920 samples; at 2447 + 32 × 2448 = 80783 the 33rd packet completes.
    for (int block = 0; block < 80; ++block) {
        receiver.feedBlock(zeros);
    }
    ASSERT_FALSE(collector.reports.empty());
    for (std::size_t i = 0; i < collector.reports.size(); ++i) {
        const auto& report = collector.reports[i];
        EXPECT_EQ(report.syncPosition, 0);
        EXPECT_EQ(report.manualPosition, 0);
        // The feedback taps still see the known symbols, so some outputs agree by chance,
        // but never enough to trust an alignment.
        EXPECT_LE(report.agreementCount, kTrainingThreshold);
        EXPECT_EQ(report.frequencyTrack, 0.0);
        // NaN compares unequal to itself, so this has to be isnan rather than EXPECT_EQ.
        EXPECT_TRUE(std::isnan(report.levelRatio));
        EXPECT_TRUE(report.drawn);
        EXPECT_EQ(collector.labels[i], "Frequency offset = 0.0Hz");
    }
    EXPECT_EQ(receiver.alignment().pictureStart, 160);
    EXPECT_TRUE(std::isfinite(receiver.levelBar().levelSmoothed()));
}

TEST(Receiver, CorrelatorOffHoldsTheManualPosition) {
    Receiver receiver;
    Collector collector;
    receiver.setObserver(&collector);
    // With the search off, syncPosition must come from manualPosition, and pictureStart follows as
    // 321 + 160 = 481.
    receiver.settings().correlatorOn = false;
    receiver.alignment().manualPosition = 321;
    const std::vector<std::int16_t> zeros(2447);
    receiver.feedBlock(zeros);
    ASSERT_EQ(collector.reports.size(), 1U);
    EXPECT_EQ(collector.reports[0].syncPosition, 321);
    EXPECT_EQ(receiver.alignment().pictureStart, 481);
}

}  // namespace
}  // namespace tarnview
