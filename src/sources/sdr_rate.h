// SPDX-License-Identifier: GPL-3.0-or-later
// Which of a radio's sample rates to ask for: the front end decimates a whole multiple of
// 8000 Hz most cheaply and exactly, and a rate near 240 kHz holds the channel and the tuning
// offset with room to spare while costing little.
#pragma once

#include <vector>

namespace tarnview {

struct RateRange {
    double minimum = 0;
    double maximum = 0;  // equal to minimum for a rate offered on its own
};

inline constexpr double kPreferredRadioRate = 240000;

// The rate to ask for among those offered; 0 when nothing is offered. Rates of 48 kHz and more
// first, then those nearest kPreferredRadioRate by whole octaves, and among those a whole
// multiple of 8000 Hz.
double chooseRadioRate(const std::vector<RateRange>& offered);

}  // namespace tarnview
