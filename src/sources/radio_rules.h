// SPDX-License-Identifier: GPL-3.0-or-later
// How a radio may be tuned, for every way of asking: the command lines of both programs, the
// Radio (SDR) dialog and the settings file. Each reader takes the text as typed, untrimmed, and
// gives nothing for text that is no such value; whether the value suits the radio is
// refusedSetting's to say, since the highest dial depends on the kind of radio.
#pragma once

#include <optional>
#include <string_view>

#include "sources/input_choice.h"

namespace tarnview {

enum class RadioKind { kRtlTcp, kSdr };

// A setting of RadioTuning, to say which one a radio cannot take.
enum class RadioSetting { kDial, kGain, kPpm, kAntenna, kDirectSampling };

// Whole hertz: a dial finer than that means nothing to any radio, and 0 Hz is no dial.
inline constexpr double kLowestDialHz = 1;
// Past this a gain or crystal error was typed in the wrong unit or with a slip of the finger.
inline constexpr double kLargestGainDb = 100;
inline constexpr double kLargestPpm = 1000;

double highestDialHz(RadioKind kind);

// Settings that only one kind of radio has: a SoapySDR device's antenna inputs, an RTL
// dongle's direct sampling (which rtl_tcp passes on).
bool takesAntenna(RadioKind kind);
bool takesDirectSampling(RadioKind kind);

// "14230000", "14230k", "14230 kHz", "14.23M", "1.2 GHz": the frequency in whole hertz.
std::optional<double> readDialHz(std::string_view text);
// A finite decimal number ("29.7", "-3", "1e3"), all of the text.
std::optional<double> readRadioNumber(std::string_view text);

struct RadioGain {
    std::optional<double> db;  // empty: the radio's automatic gain
};
// "auto" in any case, or nothing at all, is automatic gain; otherwise a number of dB.
std::optional<RadioGain> readGain(std::string_view text);

// rtl_tcp's own numbers (0 off, 1 the I branch, 2 the Q branch) or the dialog's words for them
// ("off", "i", "q", in any case).
std::optional<int> readDirectSampling(std::string_view text);
// The dialog's word for a direct sampling setting; "off" for one out of range.
const char* directSamplingWord(int branch);

// The first setting of `tuning` this kind of radio cannot take, in RadioSetting's order:
// out of range, or a setting only the other kind has; nothing when all are fine. An empty
// antenna and direct sampling 0 ask for nothing, so every radio takes them.
std::optional<RadioSetting> refusedSetting(RadioKind kind, const RadioTuning& tuning);

}  // namespace tarnview
