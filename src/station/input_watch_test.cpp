// SPDX-License-Identifier: GPL-3.0-or-later
// The station's news about its input on a clock the test moves: quiet spells told once and
// only after input came, loss told at most once an interval with totals and never as "0.0 s".
#include "station/input_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnview {
namespace {

using namespace std::chrono_literals;

const SteadyClock::time_point kStart{};

TEST(QuietWatch, TellsEachQuietSpellOnceAndHowLongItLasted) {
    QuietWatch watch;
    // A sender that has not started yet is no news.
    EXPECT_FALSE(watch.wentQuiet(kStart + 60s));
    EXPECT_FALSE(watch.blockArrived(kStart + 60s));
    EXPECT_FALSE(watch.wentQuiet(kStart + 61s));
    EXPECT_FALSE(watch.blockArrived(kStart + 61900ms));
    EXPECT_FALSE(watch.wentQuiet(kStart + 63800ms));
    EXPECT_TRUE(watch.wentQuiet(kStart + 63900ms));
    EXPECT_FALSE(watch.wentQuiet(kStart + 70s));
    const std::optional<SteadyClock::duration> away = watch.blockArrived(kStart + 74200ms);
    ASSERT_TRUE(away);
    EXPECT_EQ(inputResumedLine(*away), "input resumed after 12.3 s");
    EXPECT_FALSE(watch.blockArrived(kStart + 74300ms));
    EXPECT_TRUE(watch.wentQuiet(kStart + 76300ms));
    EXPECT_EQ(watch.quietLine(), "input went quiet: nothing for 2.0 s");
}

TEST(DescribeLoss, SaysWhatWasLostWithoutZeros) {
    struct Case {
        InputLoss loss;
        const char* text;
    };
    const Case cases[] = {
        {{1, 0, 0}, "1 ms of input lost"},
        {{799, 0, 0}, "100 ms of input lost"},
        {{800, 0, 0}, "0.1 s of input lost"},
        {{19200, 310, 0}, "2.4 s of input lost (310 datagrams dropped by a full receive queue)"},
        {{0, 1, 0}, "input lost (1 datagram dropped by a full receive queue)"},
        {{0, 0, 1}, "1 stray byte of an odd-length datagram dropped"},
        {{8000, 0, 3}, "1.0 s of input lost; 3 stray bytes of odd-length datagrams dropped"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeLoss(c.loss), c.text);
    }
}

// A machine under overload loses input on every read; the log gets a line per interval.
TEST(LossReport, TellsGrowingTotalsAtMostOnceAnInterval) {
    LossReport report(10s);
    EXPECT_FALSE(report.due({}, kStart));
    std::vector<std::string> told;
    InputLoss loss;
    for (int tick = 0; tick < 25 * 20; ++tick) {
        loss.lostSamples += 3;
        loss.droppedDatagrams += 1;
        if (auto line = report.due(loss, kStart + tick * 50ms)) {
            told.push_back(*line);
        }
    }
    ASSERT_EQ(told.size(), 3U);
    EXPECT_EQ(told[0], "so far: 1 ms of input lost (1 datagram dropped by a full receive queue)");
    EXPECT_EQ(told[1],
              "so far: 76 ms of input lost (201 datagrams dropped by a full receive queue)");
    // What grew after the last line is told once the interval is over, then nothing while
    // nothing new comes, however long it has been.
    EXPECT_EQ(report.due(loss, kStart + 1h),
              "so far: 0.2 s of input lost (500 datagrams dropped by a full receive queue)");
    EXPECT_FALSE(report.due(loss, kStart + 2h));
    loss.strayBytes = 1;
    EXPECT_EQ(report.due(loss, kStart + 2h),
              "so far: 0.2 s of input lost (500 datagrams dropped by a full receive queue); 1 "
              "stray byte of an odd-length datagram dropped");
}

}  // namespace
}  // namespace tarnview
