// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/decimation_plan.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace tarnview {

namespace {

// A stage decimating by more than this needs a long filter for little saving; several short
// stages cost less than one long one.
constexpr int kLargestStageFactor = 8;

bool isSmooth(int number) {
    for (const int prime : {2, 3, 5, 7}) {
        while (number % prime == 0) {
            number /= prime;
        }
    }
    return number == 1;
}

std::vector<int> primeFactors(int number) {
    std::vector<int> primes;
    for (int divisor = 2; divisor * divisor <= number; ++divisor) {
        while (number % divisor == 0) {
            primes.push_back(divisor);
            number /= divisor;
        }
    }
    if (number > 1) {
        primes.push_back(number);
    }
    return primes;
}

std::vector<int> groupIntoStages(int decimation) {
    std::vector<int> primes = primeFactors(decimation);
    std::sort(primes.begin(), primes.end(), std::greater<>());
    std::vector<int> stages;
    int current = 1;
    for (const int prime : primes) {
        if (current * prime > kLargestStageFactor && current > 1) {
            stages.push_back(current);
            current = 1;
        }
        current *= prime;
    }
    if (current > 1) {
        stages.push_back(current);
    }
    std::sort(stages.begin(), stages.end(), std::greater<>());
    return stages;
}

}  // namespace

DecimationPlan planDecimation(double inputRate) {
    if (!std::isfinite(inputRate) || inputRate < kChannelRate / 2.0) {
        throw std::invalid_argument("the IQ rate must be at least 8000 samples a second");
    }
    const double ratio = inputRate / kChannelRate;
    const double nearest = std::round(ratio);
    DecimationPlan plan;
    if (nearest >= 1.0 && std::abs(ratio - nearest) < 1e-9 * ratio) {
        plan.factors = groupIntoStages(static_cast<int>(nearest));
        return plan;
    }
    // Any rate: decimate by the largest whole number with small factors that stays above the
    // channel rate, and let the resampler cover the rest (a ratio between 1/2 and 1, or an
    // upsampling below the channel rate).
    int decimation = std::max(1, static_cast<int>(std::floor(ratio)));
    while (decimation > 1 && !isSmooth(decimation)) {
        --decimation;
    }
    plan.factors = groupIntoStages(decimation);
    plan.resampleRatio = kChannelRate * decimation / inputRate;
    return plan;
}

}  // namespace tarnview
