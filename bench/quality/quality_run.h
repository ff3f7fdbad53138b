// SPDX-License-Identifier: GPL-3.0-or-later
// One reading of the quality table: a picture through the transmitter, the channel simulator
// and the receiver, and how far the decoded frames are from it.
#pragma once

#include <optional>
#include <string>

#include "core/canvas.h"
#include "engine/controls.h"
#include "engine/hands_free.h"
#include "transmit/channel.h"

namespace tarnview {

struct QualityCase {
    std::string name;
    ChannelSettings channel{};
    int firstPacket = 3;  // 3 lines the frames up with a receiver started with the signal
    int frames = 5;
    int clockErrorSlider = kClockErrorSliderStart;
    int carrierTuneSlider = kCarrierTuneSliderStart;
    bool equaliser = false;  // also aligns the transmitter for the equalised reading
    // Window row of a left click on the live band, made once the receiver has completed
    // `clickAfterFrames` frames.
    std::optional<int> clickRow{};
    int clickAfterFrames = 2;
    HandsFreeSettings handsFree{};
};

struct Quality {
    int framesCompleted = 0;
    int framesMeasured = 0;       // the last one or two completed frames
    double psnrDb = 0.0;          // over red, green and blue of the measured frames together
    double colourError = 0.0;     // mean absolute difference per channel, 0..255
    double frequencyTrack = 0.0;  // Hz, after the last packet
    // Over the packets after the start-up ones: how often the alignment moved, and the least
    // agreement between received and expected preamble.
    int syncChanges = 0;
    int lowestAgreement = 0;
    int lastSyncPosition = 0;
};

// The frames compared are sampleDecodedFrame of the picture area as each frame completes.
Quality measureQuality(const Canvas& source, const QualityCase& qualityCase);

}  // namespace tarnview
