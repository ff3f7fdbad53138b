// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lost_input_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tarnview {
namespace {

// Feeds a LostInputCounter the reads of a simulated 8000 Hz device and checks the gaps and samples
// it reports. For each table row, run() asks producedBy() what the device has made by each read
// time, skips the reads stalledAt() rules out, and records what is new since the last read.
// Suspensions beyond the tolerance must show up as loss, while stalls, late reads and clock drift
// must not. Two further tests drive the counter directly, with a single gap and with empty reads
// before the stream starts.
constexpr std::int64_t kSecond = 1'000'000;
// As the capture runs it: fragments of 8192 samples, a tolerance of one and a half fragments.
constexpr std::int64_t kTolerance = 12288;
constexpr std::int64_t kWindow = 4 * kSecond;

struct Interval {
    double start;  // seconds
    double length;
};

// A device producing at 8000 Hz (times clockRatio) in whole fragments, read every readPeriod
// seconds. While suspended it produces nothing (that audio is gone); while the reader stalls
// it reads nothing, and the device keeps everything for the next read.
struct Scenario {
    std::string name;
    double seconds;
    double readPeriod;
    std::int64_t fragment;
    std::vector<Interval> suspensions;
    std::vector<Interval> stalls;
    // At 0.999 over 600 s the device falls 4800 samples behind, still under the tolerance of
    // 12288.
    double clockRatio = 1.0;
    // Must stay below readPeriod, or a late read would come after the one that follows it.
    double lateReads = 0.0;  // every third read comes this much late
    int gaps;
    double lostMin;  // seconds
    double lostMax;
};

std::int64_t producedBy(const Scenario& s, double t) {
    double running = t * s.clockRatio;
    for (const Interval& i : s.suspensions) {
        // Takes off only the part of the suspension already past: for one of 3 s starting at 20.3,
        // nothing before 20.3, 1 s at 21.3 and the full 3 s from 23.3 on.
        running -= std::clamp(t - i.start, 0.0, i.length) * s.clockRatio;
    }
    const auto samples = static_cast<std::int64_t>(std::floor(running * 8000.0));
    // Only whole fragments can be read: at 1.025 s the device has made 8200 samples, and 8192 of
    // them are available.
    return samples / s.fragment * s.fragment;
}

bool stalledAt(const Scenario& s, double t) {
    for (const Interval& i : s.stalls) {
        if (t >= i.start && t < i.start + i.length) {
            return true;
        }
    }
    return false;
}

LostInputCounter run(const Scenario& s) {
    LostInputCounter counter(kTolerance, kWindow);
    std::int64_t delivered = 0;
    int gapsSignalled = 0;
    for (int k = 1;; ++k) {
        double t = k * s.readPeriod + (k % 3 == 0 ? s.lateReads : 0.0);
        if (t > s.seconds) {
            break;
        }
        // A skipped read leaves delivered as it was, so the first read after the stall carries
        // everything the device kept.
        if (stalledAt(s, t)) {
            continue;
        }
        const std::int64_t produced = producedBy(s, t);
        if (counter.record(static_cast<std::int64_t>(std::llround(t * kSecond)),
                           static_cast<std::size_t>(produced - delivered))) {
            ++gapsSignalled;
        }
        delivered = produced;
    }
    EXPECT_EQ(gapsSignalled, counter.gaps()) << s.name;
    return counter;
}

TEST(LostInputCounter, CountsOnlyAudioThatNeverArrived) {
    // The bounds on lost audio leave room for fragment rounding at each gap, 1.024 s for 8192
    // samples or 0.128 s for 1024, and for the lateness of the reads where there is any. The row
    // losing 1 s stays at zero because 8000 samples are below the tolerance.
    const std::vector<Scenario> scenarios = {
        {"on time, capture fragments", 120, 1.025, 8192, {}, {}, 1.0, 0.0, 0, 0, 0},
        {"on time, small blocks", 120, 0.128, 1024, {}, {}, 1.0, 0.0, 0, 0, 0},
        {"reads up to 0.9 s late", 120, 1.025, 8192, {}, {}, 1.0, 0.9, 0, 0, 0},
        {"reader stalls 3 s, nothing dropped",
         60,
         1.025,
         8192,
         {},
         {{20.3, 3.0}},
         1.0,
         0.0,
         0,
         0,
         0},
        {"reader stalls 30 s, nothing dropped",
         90,
         1.025,
         8192,
         {},
         {{20.3, 30.0}},
         1.0,
         0.0,
         0,
         0,
         0},
        {"device clock 0.1 % slow", 600, 1.025, 8192, {}, {}, 0.999, 0.0, 0, 0, 0},
        {"device clock 0.1 % fast", 600, 1.025, 8192, {}, {}, 1.001, 0.0, 0, 0, 0},
        {"1 s lost, below the tolerance", 60, 1.025, 8192, {{20.3, 1.0}}, {}, 1.0, 0.0, 0, 0, 0},
        {"3 s lost", 60, 1.025, 8192, {{20.3, 3.0}}, {}, 1.0, 0.0, 1, 3.0 - 1.1, 3.0 + 1.1},
        {"3 s lost, small blocks",
         60,
         0.128,
         1024,
         {{20.3, 3.0}},
         {},
         1.0,
         0.0,
         1,
         3.0 - 0.2,
         3.0 + 0.2},
        {"3 s lost while the reader stalls",
         60,
         1.025,
         8192,
         {{20.3, 3.0}},
         {{20.0, 4.0}},
         1.0,
         0.0,
         1,
         3.0 - 1.1,
         3.0 + 1.1},
        {"3 s lost with late reads",
         60,
         1.025,
         8192,
         {{20.3, 3.0}},
         {},
         1.0,
         0.9,
         1,
         3.0 - 2.1,
         3.0 + 2.1},
        {"2 s and 5 s lost",
         90,
         0.128,
         1024,
         {{20.3, 2.0}, {50.7, 5.0}},
         {},
         1.0,
         0.0,
         2,
         7.0 - 0.3,
         7.0 + 0.3},
        {"three gaps of 4 s",
         120,
         1.025,
         8192,
         {{10, 4}, {40, 4}, {80, 4}},
         {},
         1.0,
         0.0,
         3,
         12.0 - 3.3,
         12.0 + 3.3},
    };
    for (const Scenario& s : scenarios) {
        const LostInputCounter counter = run(s);
        EXPECT_EQ(counter.gaps(), s.gaps) << s.name;
        const double lost = static_cast<double>(counter.lostSamples()) / 8000.0;
        EXPECT_GE(lost, s.lostMin) << s.name;
        EXPECT_LE(lost, s.lostMax) << s.name;
    }
}

TEST(LostInputCounter, AGapCountsOnceHoweverLongTheReceiverRunsOn) {
    LostInputCounter counter(kTolerance, kWindow);
    std::int64_t t = 0;
    const auto readFor = [&](int reads) {
        for (int i = 0; i < reads; ++i) {
            // 1024 samples every 128 ms is exactly 8000 Hz, so the deficit stays level between
            // jumps and the loss can be compared for equality.
            t += 128'000;
            counter.record(t, 1024);
        }
    };
    // 100 reads last 12.8 s, enough to close three windows with a floor of 0 as the level before
    // the gap.
    readFor(100);
    t += 3 * kSecond;  // three seconds of audio that will never come
    readFor(100);
    ASSERT_EQ(counter.gaps(), 1);
    EXPECT_EQ(counter.lostSamples(), 24000);
    // After the gap the level starts again at 24000, so later windows with that same floor show no
    // rise and add nothing.
    readFor(1000);
    EXPECT_EQ(counter.gaps(), 1);
    EXPECT_EQ(counter.lostSamples(), 24000);
}

TEST(LostInputCounter, EmptyReadsBeforeTheStreamRunsStartNothing) {
    LostInputCounter counter(kTolerance, kWindow);
    counter.record(0, 0);
    counter.record(2 * kSecond, 0);  // the stream took its time to start: nothing was lost
    // Counting from the first empty read would put the clock about 40000 samples ahead, well past
    // the tolerance; it has to start at this first read with audio.
    std::int64_t t = 5 * kSecond;
    for (int i = 0; i < 200; ++i) {
        counter.record(t, 1024);
        t += 128'000;
    }
    EXPECT_EQ(counter.gaps(), 0);
    EXPECT_EQ(counter.lostSamples(), 0);
}

}  // namespace
}  // namespace tarnview
