// SPDX-License-Identifier: GPL-3.0-or-later
// Clock-error resampler: reads the captured stream at a slightly different rate by linear
// interpolation, dropping or repeating an input sample whenever the phase wraps.
#pragma once

#include <cstdint>
#include <span>

#include "core/reception_settings.h"

namespace tarnview {

// +32767 becomes 1.0 and -32768 becomes -1.000030518509476.
inline constexpr double kSampleScale = 32767.0;

// Carried from block to block, so consecutive blocks form one continuous stream; never reset.
struct ResamplerState {
    double currentSample = 0.0;  // input sample of the current step, full scale 1.0
    double outputSample = 0.0;   // interpolated sample handed on in the current step
    double phase = 0.0;          // output position between previousSample (0) and currentSample (1)
    double previousSample = 0.0;
};

// Resamples one block by settings.clockCorrection (read afresh at every step) and hands every
// output sample to sink(double). A positive correction consumes about 1 + c inputs per output.
// (Not called emit: Qt defines emit as an empty macro, and the window includes this header.)
template <typename Sink>
void resampleBlock(ResamplerState& resampler, const ReceptionSettings& settings,
                   std::span<const std::int16_t> block, Sink&& sink) {
    const auto count = static_cast<std::int32_t>(block.size());
    std::int32_t readPosition = 0;
    // Without a correction the phase stays exactly 0, and current * 0 + previous * 1 is exactly
    // the previous sample: the stream is passed on one sample late. This shortcut gives the
    // same bits as the general step without its extended-precision phase update. The
    // correction is still read at every step, since whatever the sink runs may change it.
    if (resampler.phase == 0.0) {
        for (; readPosition < count && settings.clockCorrection == 0.0L; ++readPosition) {
            resampler.currentSample = block[readPosition] / kSampleScale;
            resampler.outputSample = resampler.previousSample;
            sink(resampler.outputSample);
            if (settings.clockCorrection != 0.0L) {
                resampler.phase = static_cast<double>(settings.clockCorrection + resampler.phase);
            }
            resampler.previousSample = resampler.currentSample;
        }
    }
    while (readPosition < count) {
        bool repeat = false;
        if (resampler.phase > 1.0) {
            // The dropped sample becomes the left end of this step's interpolation, so the
            // output keeps its even spacing of 1 + c input samples across the drop.
            resampler.phase -= 1.0;
            resampler.previousSample = block[readPosition] / kSampleScale;
            ++readPosition;
            if (readPosition >= count) {
                break;  // the next block's first sample completes this step
            }
        } else if (resampler.phase < 0.0) {
            resampler.phase += 1.0;
            resampler.currentSample = resampler.previousSample;
            repeat = true;
        }
        if (!repeat) {
            resampler.currentSample = block[readPosition] / kSampleScale;
            ++readPosition;
        }
        resampler.outputSample = resampler.currentSample * resampler.phase +
                                 resampler.previousSample * (1.0 - resampler.phase);
        sink(resampler.outputSample);
        resampler.phase = static_cast<double>(settings.clockCorrection + resampler.phase);
        resampler.previousSample = resampler.currentSample;
    }
}

}  // namespace tarnview
