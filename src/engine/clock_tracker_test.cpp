// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/clock_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace tarnview {
namespace {

// Correlation powers whose magnitudes lie on a parabola with its vertex at `position`, so that
// the interpolated peak is that position. Whole positions 1..1222 only, where both neighbours
// exist.
PeakNeighbourhood peakAt(double position) {
    const auto whole = static_cast<std::int32_t>(std::lround(position));
    const double d = position - whole;
    const auto power = [](double magnitude) { return magnitude * magnitude; };
    return {.position = whole,
            .left = power(1.0 - 0.1 * (1.0 + d) * (1.0 + d)),
            .centre = power(1.0 - 0.1 * d * d),
            .right = power(1.0 - 0.1 * (1.0 - d) * (1.0 - d))};
}

struct InterpolationCase {
    const char* name;
    PeakNeighbourhood peak;
    double expected;
};

TEST(InterpolatedPeak, FindsTheVertexOrKeepsTheWholePosition) {
    const InterpolationCase cases[] = {
        {"centred", peakAt(500.0), 500.0},
        {"a third to the right", peakAt(500.3), 500.3},
        {"almost half to the left", peakAt(499.51), 499.51},
        {"left neighbour stronger: no peak", {.position = 7, .left = 4.0, .centre = 1.0}, 7.0},
        {"flat: no curvature", {.position = 9, .left = 1.0, .centre = 1.0, .right = 1.0}, 9.0},
        {"silence", {.position = 0}, 0.0},
        // At the end of the range the missing neighbour counts as 0.
        {"last position", {.position = 1223, .left = 0.25, .centre = 1.0}, 1223.0 - 1.0 / 6.0},
    };
    for (const InterpolationCase& c : cases) {
        EXPECT_NEAR(interpolatedPeak(c.peak), c.expected, 1e-9) << c.name;
    }
}

TEST(PeakNeighbourhood, TakesBothNeighboursAndZeroBeyondTheRange) {
    std::array<double, kBasebandPerPacket> powers{};
    for (int p = 0; p < kBasebandPerPacket; ++p) {
        powers[p] = p + 0.5;
    }
    const PeakNeighbourhood first = peakNeighbourhood(powers, 0);
    EXPECT_EQ(first.left, 0.0);
    EXPECT_EQ(first.centre, 0.5);
    EXPECT_EQ(first.right, 1.5);
    const PeakNeighbourhood middle = peakNeighbourhood(powers, 600);
    EXPECT_EQ(middle.position, 600);
    EXPECT_EQ(middle.left, 599.5);
    EXPECT_EQ(middle.right, 601.5);
    const PeakNeighbourhood last = peakNeighbourhood(powers, kBasebandPerPacket - 1);
    EXPECT_EQ(last.left, 1222.5);
    EXPECT_EQ(last.right, 0.0);
}

struct Point {
    double packet = 0.0;
    double position = 0.0;
};

struct Line {
    double slope = 0.0;
    double intercept = 0.0;
};

// The textbook least-squares line through the points, from plain sums.
Line plainLeastSquares(const std::vector<Point>& points) {
    double n = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    for (const Point& point : points) {
        n += 1.0;
        sx += point.packet;
        sy += point.position;
        sxx += point.packet * point.packet;
        sxy += point.packet * point.position;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return {slope, (sy - slope * sx) / n};
}

struct Step {
    std::int64_t packet;
    double position;  // where the preamble was found, baseband samples
};

enum class Reset { kNone, kForget, kRestartAfterStep };

struct TrackerCase {
    const char* name;
    std::vector<Step> steps;
    // The points of the last stretch, from this packet on, are the ones the fit must use, and
    // it gives its first estimate at firstEstimate.
    std::int64_t stretchStart;
    std::int64_t firstEstimate;
    long double correction = 0.0L;  // resampled every packet with this
    Reset reset = Reset::kNone;     // done just before packet resetAt
    std::int64_t resetAt = 0;
    long double senderClock = 0.0L;  // when known: the error the fit must find
};

// Packets first..last whose preamble drifts by `drift` samples per packet from `start`, with
// a little seeded jitter; positions wrap around the search range, and packets whose preamble
// lies at its very ends (not trusted in the receiver) are left out.
std::vector<Step> drifting(std::int64_t first, std::int64_t last, double start, double drift,
                           double jitter = 0.2) {
    std::mt19937 random(static_cast<std::uint32_t>(first * 1000 + last));
    std::uniform_real_distribution<double> noise(-jitter, jitter);
    std::vector<Step> steps;
    for (std::int64_t packet = first; packet <= last; ++packet) {
        const double position = std::fmod(start + drift * static_cast<double>(packet - first) +
                                              noise(random) + 10.0 * kBasebandPerPacket,
                                          kBasebandPerPacket);
        const long whole = std::lround(position);
        if (whole >= 1 && whole <= kBasebandPerPacket - 2) {
            steps.push_back({packet, position});
        }
    }
    return steps;
}

std::vector<Step> without(std::vector<Step> steps, std::int64_t from, std::int64_t to) {
    std::erase_if(steps, [&](const Step& s) { return s.packet >= from && s.packet <= to; });
    return steps;
}

std::vector<Step> jumpingFrom(std::vector<Step> steps, std::int64_t packet, double jump) {
    for (Step& step : steps) {
        step.position += step.packet >= packet ? jump : 0.0;
    }
    return steps;
}

std::vector<TrackerCase> trackerCases() {
    // A sender 3e-4 fast resampled with 1e-4: the preamble drifts by 1224 * 2e-4 per packet.
    const long double sender = 3e-4L;
    const long double correction = 1e-4L;
    const double driftLeft = kBasebandPerPacket * static_cast<double>(sender - correction);
    return {
        {"steady drift, longer than the window", drifting(10, 80, 300.0, 0.37), 10, 17},
        {"backwards drift", drifting(10, 40, 600.0, -0.5), 10, 17},
        {"trusted from the very first packet", drifting(1, 20, 50.0, 0.1), 1, 8},
        {"a constant correction is added back", drifting(20, 60, 400.0, driftLeft, 0.0), 20, 27,
         correction, Reset::kNone, 0, sender},
        // 1210 + 0.9 (packet - 10) passes the end of the range at packet 26; packets 24..26 lie
        // at its ends and are left out.
        {"wrap around the range starts again", drifting(10, 60, 1210.0, 0.9, 0.0), 27, 34},
        {"three packets missing keep the fit", without(drifting(10, 40, 200.0, 0.3), 20, 22), 10,
         17},
        {"four packets missing start again", without(drifting(10, 40, 200.0, 0.3), 20, 23), 24, 31},
        {"forgotten", drifting(10, 50, 700.0, 0.2), 31, 38, 0.0L, Reset::kForget, 31},
        // Positions resampled partly before the step are not used: packets 40..43.
        {"restarted after a step", drifting(10, 70, 700.0, 0.2), 44, 51, 0.0L,
         Reset::kRestartAfterStep, 40},
        // A preamble that moves by 300 samples at once is a new alignment: the fit starts again
        // from that packet.
        {"scattered positions start again", jumpingFrom(drifting(10, 50, 100.0, 0.2), 30, 300.0),
         30, 37},
        // 8 samples a packet is a clock error of 0.65 %, beyond the slider's reach.
        {"error beyond the limit is clamped", drifting(10, 30, 100.0, 8.0), 10, 17},
    };
}

TEST(ClockTracker, FitsThePlainLeastSquaresLineOfTheLastStretch) {
    for (const TrackerCase& c : trackerCases()) {
        SCOPED_TRACE(c.name);
        ClockTracker tracker;
        std::vector<Point> stretch;
        std::int64_t noted = 0;
        for (const Step& step : c.steps) {
            while (noted < step.packet) {
                ++noted;
                tracker.noteCorrection(noted, c.correction);
            }
            if (step.packet == c.resetAt && c.reset == Reset::kForget) {
                tracker.forget();
            }
            if (step.packet == c.resetAt && c.reset == Reset::kRestartAfterStep) {
                tracker.restartAfterStep(step.packet);
            }
            const std::optional<ClockFit> fit =
                tracker.addPacket(step.packet, peakAt(step.position));
            if (step.packet < c.stretchStart) {
                continue;
            }
            // What the correction took off every packet since the stretch began, added back.
            const double added = kBasebandPerPacket * static_cast<double>(c.correction) *
                                 static_cast<double>(step.packet - c.stretchStart);
            stretch.push_back({static_cast<double>(step.packet),
                               interpolatedPeak(peakAt(step.position)) + added});
            ASSERT_EQ(fit.has_value(), step.packet >= c.firstEstimate) << step.packet;
            if (!fit) {
                continue;
            }
            constexpr std::size_t kWindow = 48;
            const std::vector<Point> window(
                stretch.end() - static_cast<std::ptrdiff_t>(std::min(kWindow, stretch.size())),
                stretch.end());
            const Line line = plainLeastSquares(window);
            const long double error = std::clamp(
                static_cast<long double>(line.slope / kBasebandPerPacket), -0.005L, 0.005L);
            EXPECT_NEAR(static_cast<double>(fit->error), static_cast<double>(error), 1e-12)
                << step.packet;
            EXPECT_NEAR(fit->position,
                        line.intercept + line.slope * static_cast<double>(step.packet) - added,
                        1e-7)
                << step.packet;
            if (c.senderClock != 0.0L) {
                EXPECT_NEAR(static_cast<double>(fit->error), static_cast<double>(c.senderClock),
                            1e-12);
            }
        }
        EXPECT_GT(stretch.size(), 8U);
    }
}

}  // namespace
}  // namespace tarnview
