// Identifiers of the main window's controls; tests and tools find a control by its id.
#pragma once

namespace tarnview {

inline constexpr int kPictureId = 5000;
inline constexpr int kEqualiserButtonId = 800;
inline constexpr int kMixerButtonId = 670;
inline constexpr int kColourOffButtonId = 4100;
inline constexpr int kSaveVideoButtonId = 4200;
inline constexpr int kCorrelatorOffButtonId = 4300;
inline constexpr int kNegativeModulationId = 7100;
inline constexpr int kAutoCheckBoxId = 7200;
inline constexpr int kStatusLabelId = 5100;
inline constexpr int kWaterfallId = 4000;
inline constexpr int kLevelBarId = 6000;
inline constexpr int kTuningFrameId = 9993;
inline constexpr int kFrequencyChartId = 6100;
inline constexpr int kScaleTopLabelId = 6200;
inline constexpr int kScaleCentreLabelId = 6201;
inline constexpr int kScaleBottomLabelId = 6202;
inline constexpr int kFrequencyLabelId = 4003;
inline constexpr int kClockErrorSliderId = 700;
inline constexpr int kClockErrorLabelId = 4005;
inline constexpr int kCarrierTuneSliderId = 750;
inline constexpr int kCarrierTuneLabelId = 751;
inline constexpr int kSaturationSliderId = 7000;
inline constexpr int kSaturationLabelId = 7001;
// Controls that are never addressed (the scale lines).
inline constexpr int kUnaddressedId = -1;

// The dynamic property holding a control's id.
inline constexpr char kControlIdProperty[] = "controlId";

}  // namespace tarnview
