// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/radio_rules.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>

namespace tarnview {
namespace {

// rtl_tcp's frequency command carries 32 bits of hertz (4.29 GHz), and the dongle is tuned up to
// the tuning offset above the dial. No RTL tuner gets near that, but servers speaking rtl_tcp
// for other radios exist, so the protocol sets the bound and the server refuses the rest.
constexpr double kHighestRtlTcpDialHz = 4e9;
// SoapySDR devices reach 6 GHz and more, and each refuses what its own tuner cannot; this only
// catches a frequency typed in the wrong unit (14230M for 14230k).
constexpr double kHighestSdrDialHz = 10e9;

constexpr std::array<const char*, 3> kSamplingWords = {"off", "i", "q"};

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& each : out) {
        each = static_cast<char>(std::tolower(static_cast<unsigned char>(each)));
    }
    return out;
}

// The gap between a number and its unit ("14230 kHz").
std::string_view beforeGap(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

bool within(double value, double largest) {
    return std::abs(value) <= largest;
}

}  // namespace

double highestDialHz(RadioKind kind) {
    return kind == RadioKind::kRtlTcp ? kHighestRtlTcpDialHz : kHighestSdrDialHz;
}

bool takesAntenna(RadioKind kind) {
    return kind == RadioKind::kSdr;
}

bool takesDirectSampling(RadioKind kind) {
    return kind == RadioKind::kRtlTcp;
}

std::optional<double> readRadioNumber(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> readDialHz(std::string_view text) {
    const std::string word = lowered(text);
    std::string_view number = word;
    if (number.ends_with("hz")) {
        number = beforeGap(number.substr(0, number.size() - 2));
    }
    double unit = 1;
    if (!number.empty()) {
        switch (number.back()) {
            case 'k':
                unit = 1e3;
                break;
            case 'm':
                unit = 1e6;
                break;
            case 'g':
                unit = 1e9;
                break;
            default:
                break;
        }
    }
    if (unit != 1) {
        number = beforeGap(number.substr(0, number.size() - 1));
    }
    const std::optional<double> value = readRadioNumber(number);
    if (!value || *value <= 0) {
        return std::nullopt;
    }
    return std::round(*value * unit);
}

std::optional<RadioGain> readGain(std::string_view text) {
    if (text.empty() || lowered(text) == "auto") {
        return RadioGain{};
    }
    const std::optional<double> db = readRadioNumber(text);
    if (!db) {
        return std::nullopt;
    }
    return RadioGain{db};
}

std::optional<int> readDirectSampling(std::string_view text) {
    const std::string word = lowered(text);
    for (std::size_t branch = 0; branch < kSamplingWords.size(); ++branch) {
        if (word == kSamplingWords[branch] || word == std::to_string(branch)) {
            return static_cast<int>(branch);
        }
    }
    return std::nullopt;
}

const char* directSamplingWord(int branch) {
    return branch > 0 && branch < std::ssize(kSamplingWords)
               ? kSamplingWords[static_cast<std::size_t>(branch)]
               : kSamplingWords[0];
}

std::optional<RadioSetting> refusedSetting(RadioKind kind, const RadioTuning& tuning) {
    if (!(tuning.dialHz >= kLowestDialHz && tuning.dialHz <= highestDialHz(kind))) {
        return RadioSetting::kDial;
    }
    if (tuning.gainDb && !within(*tuning.gainDb, kLargestGainDb)) {
        return RadioSetting::kGain;
    }
    if (!within(tuning.ppm, kLargestPpm)) {
        return RadioSetting::kPpm;
    }
    if (!tuning.antenna.isEmpty() && !takesAntenna(kind)) {
        return RadioSetting::kAntenna;
    }
    const bool sampling = tuning.directSampling != 0;
    if ((sampling && !takesDirectSampling(kind)) || tuning.directSampling < 0 ||
        tuning.directSampling >= std::ssize(kSamplingWords)) {
        return RadioSetting::kDirectSampling;
    }
    return std::nullopt;
}

}  // namespace tarnview
