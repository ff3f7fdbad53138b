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
    const long double error = static_cast<long double>(slope) / kBasebandPerPacket;
    return ClockFit{
        .error = std::clamp(error, -kClockCorrectionLimit, kClockCorrectionLimit),
        .position = meanPosition + slope * (static_cast<double>(packet) - meanPacket) - offset_};
}

}  // namespace tarnview
