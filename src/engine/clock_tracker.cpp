// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/clock_tracker.h"

#include <algorithm>
#include <cmath>

namespace tarnview {

PeakNeighbourhood peakNeighbourhood(std::span<const double, kBasebandPerPacket> powers,
                                    std::int32_t position) {
    PeakNeighbourhood peak{.position = position, .centre = powers[position]};
    if (position > 0) {
        peak.left = powers[position - 1];
    }
    if (position < kBasebandPerPacket - 1) {
        peak.right = powers[position + 1];
    }
    return peak;
}

double interpolatedPeak(const PeakNeighbourhood& peak) {
    const double left = std::sqrt(peak.left);
    const double centre = std::sqrt(peak.centre);
    const double right = std::sqrt(peak.right);
    const double curvature = left - 2.0 * centre + right;
    if (!(curvature < 0.0) || left > centre || right > centre) {
        return peak.position;
    }
    return peak.position + 0.5 * (left - right) / curvature;
}

std::optional<ClockFit> ClockTracker::addPacket(std::int64_t packet,
                                                const PeakNeighbourhood& peak) {
    if (packet < firstUsable_) {
        return std::nullopt;
    }
    const double position = interpolatedPeak(peak);
    if (count_ > 0 && packet - lastPacket_ > kLongestGap) {
        forget();
    }
    // A preamble that moved by more than half a packet wrapped around the search range: the
    // search now finds the neighbouring packet's preamble, whose distance depends on the very
    // clock being measured, so the fit starts again from here.
    if (count_ > 0 && std::fabs(position - lastPosition_) > kBasebandPerPacket / 2.0) {
        forget();
    }
    if (count_ == 0) {
        offset_ = 0.0;
    } else {
        // Each packet resampled with correction c comes out 1224 c baseband samples shorter
        // than sent; adding that back leaves a line whose slope is the sender's clock error.
        // Of the stretch between two preambles at position p, the share p / 1224 lies in the
        // later packet.
        const double later = position / kBasebandPerPacket;
        for (std::int64_t j = lastPacket_ + 1; j <= packet; ++j) {
            const auto earlier = static_cast<double>(correctionOf(j - kDelay));
            const auto next = static_cast<double>(correctionOf(j - kDelay + 1));
            offset_ += kBasebandPerPacket * ((1.0 - later) * earlier + later * next);
        }
    }
    lastPacket_ = packet;
    lastPosition_ = position;

    points_[next_] = {static_cast<double>(packet), position + offset_};
    next_ = (next_ + 1) % kWindow;
    count_ = std::min(count_ + 1, kWindow);
    if (count_ < kMinimum) {
        return std::nullopt;
    }

    // Least-squares slope, about the means so that large packet numbers lose no precision.
    double meanPacket = 0.0;
    double meanPosition = 0.0;
    for (int i = 0; i < count_; ++i) {
        meanPacket += points_[i].packet;
        meanPosition += points_[i].position;
    }
    meanPacket /= count_;
    meanPosition /= count_;
    double covariance = 0.0;
    double variance = 0.0;
    for (int i = 0; i < count_; ++i) {
        const double dp = points_[i].packet - meanPacket;
        covariance += dp * (points_[i].position - meanPosition);
        variance += dp * dp;
    }
    if (!(variance > 0.0)) {
        return std::nullopt;
    }
    const double slope = covariance / variance;  // baseband samples per packet
    double residuals = 0.0;
    for (int i = 0; i < count_; ++i) {
        const double fitted = meanPosition + slope * (points_[i].packet - meanPacket);
        const double residual = points_[i].position - fitted;
        residuals += residual * residual;
    }
    // Positions scattered by more than a sample are a new alignment, not a clock: start again
    // from this packet.
    if (residuals / count_ > 1.0) {
        forget();
        points_[0] = {static_cast<double>(packet), position};
        offset_ = 0.0;
        count_ = 1;
        next_ = 1;
        return std::nullopt;
    }
    const double latest = static_cast<double>(packet) - meanPacket;
    double rate = slope;
    double fitted = meanPosition + slope * latest;
    bendWithDrift(meanPacket, meanPosition, latest, rate, fitted);
    const long double error = static_cast<long double>(rate) / kBasebandPerPacket;
    return ClockFit{.error = std::clamp(error, -kClockCorrectionLimit, kClockCorrectionLimit),
                    .position = fitted - offset_};
}

// A sender whose clock drifts bends the line of positions: a straight fit over 15 s gives the
// rate of 7 s ago and puts the latest preamble a quarter of a sample off at 200 ppm a minute.
// Where a parabola fits clearly better than the noise of the positions allows, and bends more
// than the interpolated peak's own bias does as it crosses the sample grid, its rate and
// position at the latest packet are taken instead.
void ClockTracker::bendWithDrift(double meanPacket, double meanPosition, double latest,
                                 double& rate, double& fitted) const {
    if (count_ < kWindow) {
        return;
    }
    // Regression on dp and q = dp² - mean(dp²), both about their means.
    double squares = 0.0;
    for (int i = 0; i < count_; ++i) {
        const double dp = points_[i].packet - meanPacket;
        squares += dp * dp;
    }
    const double meanSquare = squares / count_;
    double s22 = 0.0;
    double s23 = 0.0;
    double s33 = 0.0;
    double s2y = 0.0;
    double s3y = 0.0;
    for (int i = 0; i < count_; ++i) {
        const double dp = points_[i].packet - meanPacket;
        const double q = dp * dp - meanSquare;
        const double y = points_[i].position - meanPosition;
        s22 += dp * dp;
        s23 += dp * q;
        s33 += q * q;
        s2y += dp * y;
        s3y += q * y;
    }
    const double determinant = s22 * s33 - s23 * s23;
    if (!(determinant > 0.0)) {
        return;
    }
    const double b = (s33 * s2y - s23 * s3y) / determinant;
    const double c = (s22 * s3y - s23 * s2y) / determinant;
    double residuals = 0.0;
    for (int i = 0; i < count_; ++i) {
        const double dp = points_[i].packet - meanPacket;
        const double residual =
            points_[i].position - meanPosition - b * dp - c * (dp * dp - meanSquare);
        residuals += residual * residual;
    }
    const double cVariance = residuals / (count_ - 3) * s22 / determinant;
    if (std::fabs(c) < kLeastBend || c * c < kBendSignificance * kBendSignificance * cVariance) {
        return;
    }
    rate = b + 2.0 * c * latest;
    fitted = meanPosition + b * latest + c * (latest * latest - meanSquare);
}

}  // namespace tarnview
