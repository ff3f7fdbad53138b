// SPDX-License-Identifier: GPL-3.0-or-later
// The settings a user, or hands-free on the user's behalf, changes while receiving. The stages
// only read them; everything a stage updates from packet to packet it keeps itself.
#pragma once

#include <cstdint>

#include "core/constants.h"

namespace tarnview {

// Written by the controls between sample blocks and by hands-free between packets.
struct ReceptionSettings {
    long double clockCorrection = 0.0L;  // resampler phase step per output sample, -0.005..0.005
    double carrierFrequency = kNominalCarrierHz;                         // Hz
    double carrierPhaseStep = kTwoPi * kNominalCarrierHz / kSampleRate;  // rad per audio sample
    double normaliseWeight = kNormaliseWeight;
    bool correlatorOn = true;   // false: hold manualPosition instead of searching
    bool equaliserOn = false;   // true: picture from equalisedBuffer
    std::int32_t colourOn = 1;  // 1 / 0 factor on both colour differences
    float colourSaturation = 1.0F;
    std::int32_t videoPolarity = +1;
};

}  // namespace tarnview
