// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/constants.h"
#include "core/numeric.h"

namespace tarnview {

namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

}  // namespace

namespace {

// One step of the Clock error slider is 1 / 400000 of clockCorrection (0.00025 %).
constexpr long double kClockErrorStepsPerUnit = 400000.0L;

}  // namespace

std::string applyClockErrorSlider(ReceptionSettings& settings, int position) {
    settings.clockCorrection =
        static_cast<long double>(kClockErrorSliderStart - position) / kClockErrorStepsPerUnit;
    return clockErrorLabel(settings);
}

std::string clockErrorLabel(const ReceptionSettings& settings) {
    std::string text = format("Clock error %.3Lf%%", settings.clockCorrection * 100.0L);
    // printf keeps the sign of a negative value that rounds to zero ("-0.000"), but the label
    // shows a minus only in front of a negative result.
    if (const std::size_t minus = text.find('-');
        minus != std::string::npos && text.find_first_of("123456789", minus) == std::string::npos) {
        text.erase(minus, 1);
    }
    return text;
}

int clockErrorSliderPosition(const ReceptionSettings& settings) {
    const long double steps = std::round(settings.clockCorrection * kClockErrorStepsPerUnit);
    return std::clamp(kClockErrorSliderStart - static_cast<int>(steps), 0, kClockErrorSliderMax);
}

std::string applyCarrierTuneSlider(ReceptionSettings& settings, int position) {
    const int steps = position - kCarrierTuneSliderStart;
    // The clock-error term is taken now; moving the clock slider later does not retune.
    const long double tuned =
        settings.carrierFrequency + steps * (kCarrierTuneStepHz + 10.0L * settings.clockCorrection);
    // Same double expression as at start-up, so the centre position restores the exact step.
    settings.carrierPhaseStep = kTwoPi * static_cast<double>(tuned) / kSampleRate;
    return carrierTuneLabel(settings);
}

std::string carrierTuneLabel(const ReceptionSettings& settings) {
    const auto shownHz = static_cast<float>(kSampleRate * settings.carrierPhaseStep / kTwoPi);
    return format("Carrier tune %.0fHz", static_cast<double>(shownHz));
}

int carrierTuneSliderPosition(const ReceptionSettings& settings) {
    const double hz = kSampleRate * settings.carrierPhaseStep / kTwoPi;
    const auto steps =
        static_cast<int>(std::lround((hz - settings.carrierFrequency) / kCarrierTuneStepHz));
    return std::clamp(kCarrierTuneSliderStart + steps, 0, kCarrierTuneSliderMax);
}

std::string applySaturationSlider(ReceptionSettings& settings, int position) {
    settings.colourSaturation = static_cast<float>(position) / 10.0F;
    return format("Colour saturation  %.0f%%",
                  static_cast<double>(settings.colourSaturation) * 100.0);
}

void toggleEqualiser(ReceptionSettings& settings) {
    settings.equaliserOn = !settings.equaliserOn;
}
void toggleColour(ReceptionSettings& settings) {
    settings.colourOn ^= 1;
}
void toggleCorrelator(ReceptionSettings& settings) {
    settings.correlatorOn = !settings.correlatorOn;
}
void toggleNegativeModulation(ReceptionSettings& settings) {
    settings.videoPolarity = -settings.videoPolarity;
}

PictureRegion pictureRegionAt(int x, int y) {
    if (x >= kClickColumnsEnd) {
        return PictureRegion::kNone;
    }
    if (y > kBandClickAbove && y < kBandClickBelow) {
        return PictureRegion::kBand;
    }
    if (y > kCopyClickAbove && y < kCopyClickBelow) {
        return PictureRegion::kEnlarged;
    }
    return PictureRegion::kNone;
}

bool clickPicture(PictureStage& picture, int x, int y) {
    switch (pictureRegionAt(x, y)) {
        case PictureRegion::kBand:
            picture.skipLines((y - kPictureTop) % kBandRows);
            return true;
        case PictureRegion::kEnlarged:
            // The copy is twice as tall, so two of its rows make one line of the frame.
            picture.skipLines(roundHalfEven(((y - kCopyClickOrigin) % (2 * kBandRows)) * 0.5));
            return true;
        case PictureRegion::kNone:
            return false;
    }
    return false;
}

}  // namespace tarnview
