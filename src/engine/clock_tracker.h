// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the sender's sample-clock error from how the preamble moves from packet to packet.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/constants.h"

namespace tarnview {

// The correlation powers at a found preamble position and at its two neighbours.
struct PeakNeighbourhood {
    std::int32_t position = 0;
    double left = 0.0;  // 0 at the ends of the search range
    double centre = 0.0;
    double right = 0.0;
};

PeakNeighbourhood peakNeighbourhood(std::span<const double, kBasebandPerPacket> powers,
                                    std::int32_t position);

// Sub-sample position of the correlation peak, from a parabola through the magnitudes at the
// position and its neighbours; the position itself where they form no peak.
double interpolatedPeak(const PeakNeighbourhood& peak);

inline constexpr long double kClockCorrectionLimit = 0.005L;  // the Clock error slider's ±0.5 %

struct ClockFit {
    long double error = 0.0L;  // the clockCorrection that holds the preamble still
    double position = 0.0;     // the fitted preamble position of the latest packet
};

class ClockTracker {
  public:
    // One packet whose alignment training trusted, by the correlation powers around its
    // preamble. Returns the sender's clock error and where the fitted line puts the preamble
    // (less noisy than one packet's peak) once enough packets agree.
    std::optional<ClockFit> addPacket(std::int64_t packet, const PeakNeighbourhood& peak);

    // Every packet, trusted or not: the correction that resampled it.
    void noteCorrection(std::int64_t packet, long double clockCorrection) {
        corrections_[packet % kHistory] = clockCorrection;
    }

    // Packets that training did not trust break the chain of positions.
    void forget() {
        count_ = 0;
        next_ = 0;
    }
    // After a step of the correction: starts afresh once every position the fit reads has been
    // resampled with the new correction alone.
    void restartAfterStep(std::int64_t packet) {
        forget();
        firstUsable_ = packet + kDelay + 1;
    }

  private:
    // The correction noted for a packet. Packets 1 and 2 reach back kDelay packets to before
    // the first packet, for which nothing was noted.
    long double correctionOf(std::int64_t packet) const {
        return packet < 1 ? 0.0L : corrections_[packet % kHistory];
    }

    void bendWithDrift(double meanPacket, double meanPosition, double latest, double& rate,
                       double& fitted) const;

    static constexpr int kWindow = 48;  // packets in the fit, about 15 s
    // A bend counts once it stands this many standard errors out of the positions' noise.
    static constexpr double kBendSignificance = 5.0;
    // The least bend taken, in baseband samples per packet squared: a drift of about 60 ppm a
    // minute (200 ppm a minute bends by 0.00062).
    static constexpr double kLeastBend = 0.0002;
    static constexpr int kMinimum = 8;  // packets before the first estimate
    static constexpr int kLongestGap = 4;
    // The preamble is found in the oldest of the three packets the buffer holds, so the stretch
    // between two positions was resampled three and two packets before.
    static constexpr int kDelay = 3;
    static constexpr int kHistory = 8;
    static_assert(kHistory > kLongestGap + kDelay);

    struct Point {
        double packet = 0.0;
        double position = 0.0;  // unwrapped, plus the corrections' share, in baseband samples
    };

    std::array<Point, kWindow> points_{};
    int count_ = 0;  // points held, up to kWindow
    int next_ = 0;   // slot of the next point
    std::int64_t lastPacket_ = 0;
    std::int64_t firstUsable_ = 0;
    double lastPosition_ = 0.0;
    double offset_ = 0.0;  // unwrapping and the corrections applied so far
    std::array<long double, kHistory> corrections_{};  // by packet number
};

}  // namespace tarnview
