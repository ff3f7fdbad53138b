// SPDX-License-Identifier: GPL-3.0-or-later
// The channel a radio's IQ becomes: which audio it passes, where the picture carrier sits in it,
// how steeply its filter falls off. The front end's filters, the radio's check that a dial fits
// its span, and the band the Radio window marks are all derived from these.
#pragma once

#include <optional>
#include <string_view>

namespace tarnview {

enum class Sideband { kUpper, kLower, kAm };

std::optional<Sideband> parseSideband(std::string_view text);  // "usb" "lsb" "am"

// The audio the channel passes: the picture's audio starts at 300 Hz and ends by 2700 Hz.
inline constexpr double kChannelLowHz = 300;
inline constexpr double kChannelHighHz = 2700;
// The picture carrier's place in the audio, the middle of the band.
inline constexpr double kCarrierAudioHz = (kChannelLowHz + kChannelHighHz) / 2;
static_assert(kCarrierAudioHz == 1500);
// From the pass band's edge to where a neighbour is held down.
inline constexpr double kChannelTransitionHz = 600;

struct FrequencyRange {
    double lowHz = 0;
    double highHz = 0;
};

// The radio frequencies that become the channel's audio, relative to the dial: above it for the
// upper sideband, below it for the lower, both sides of an AM carrier at the dial.
constexpr FrequencyRange channelEdges(Sideband sideband) {
    switch (sideband) {
        case Sideband::kUpper:
            return {kChannelLowHz, kChannelHighHz};
        case Sideband::kLower:
            return {-kChannelHighHz, -kChannelLowHz};
        case Sideband::kAm:
            break;
    }
    return {-kChannelHighHz, kChannelHighHz};
}

}  // namespace tarnview
