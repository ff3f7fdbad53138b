// The one record of receiver settings and tracking values shared by the stages.
#pragma once

#include <cstdint>

#include "core/constants.h"
#include "core/fixed_text.h"

namespace tarnview {

struct ReceiverState {
    // Settings, written by the controls between sample blocks.
    long double clockCorrection = 0.0L;  // resampler phase step per output sample, -0.005..0.005
    double carrierFrequency = kNominalCarrierHz;                         // Hz
    double carrierPhaseStep = kTwoPi * kNominalCarrierHz / kSampleRate;  // rad per audio sample
    double normaliseWeight = kNormaliseWeight;
    bool correlatorOn = true;   // false: hold manualPosition instead of searching
    bool equaliserOn = false;   // true: picture from equalisedBuffer
    std::int32_t colourOn = 1;  // 1 / 0 factor on both colour differences
    float colourSaturation = 1.0F;
    std::int32_t videoPolarity = +1;
    std::int32_t syncCountdown = 0;  // picture lines still to skip

    // Alignment and tracking, written once per packet.
    std::int32_t syncPosition = 0;    // basebandBuffer index of preamble symbol 0, 0..1223
    std::int32_t manualPosition = 0;  // last alignment trusted by training
    std::int32_t pictureStart = 0;    // syncPosition + 160
    double frequencyTrack = 0.0;      // Hz, follows minus the carrier offset

    // Frame assembly.
    std::int32_t framePacket = 0;  // last drawn packet of the frame, 1..32
    std::int32_t frameRow = 0;     // picture row of that packet's first line, 3 * framePacket

    // Recording.
    bool recordingOn = false;
    std::int32_t framesSaved = 0;
    LabelText recordFileName;

    // Diagnostic displays.
    std::int32_t waterfallRow = 0;
    float waterfallLevel = 0.0F;
    std::int32_t chartColumn = 0;
    float chartLastY = 0.0F;
    float levelSmoothed = 0.0F;  // bar height in pixels
};

}  // namespace tarnview
