// SPDX-License-Identifier: GPL-3.0-or-later
// Object names of the receiver area's controls (QObject::objectName): the design's identifiers
// as they stand, so that a reader, a test or a tool finds a control under the name the design
// gives it. receiver_area.cpp holds the one table that places them.
#pragma once

namespace tarnview {

inline constexpr char kPictureId[] = "kPictureId";
inline constexpr char kEqualiserButtonId[] = "kEqualiserButtonId";
inline constexpr char kMixerButtonId[] = "kMixerButtonId";
inline constexpr char kColourOffButtonId[] = "kColourOffButtonId";
inline constexpr char kSaveVideoButtonId[] = "kSaveVideoButtonId";
inline constexpr char kCorrelatorOffButtonId[] = "kCorrelatorOffButtonId";
inline constexpr char kNegativeModulationId[] = "kNegativeModulationId";
inline constexpr char kAutoCheckBoxId[] = "kAutoCheckBoxId";
inline constexpr char kStatusLabelId[] = "kStatusLabelId";
inline constexpr char kWaterfallId[] = "kWaterfallId";
inline constexpr char kLevelBarId[] = "kLevelBarId";
inline constexpr char kTuningFrameId[] = "kTuningFrameId";
inline constexpr char kFrequencyChartId[] = "kFrequencyChartId";
inline constexpr char kScaleTopLabelId[] = "kScaleTopLabelId";
inline constexpr char kScaleCentreLabelId[] = "kScaleCentreLabelId";
inline constexpr char kScaleBottomLabelId[] = "kScaleBottomLabelId";
inline constexpr char kFrequencyLabelId[] = "kFrequencyLabelId";
inline constexpr char kClockErrorSliderId[] = "kClockErrorSliderId";
inline constexpr char kClockErrorLabelId[] = "kClockErrorLabelId";
inline constexpr char kCarrierTuneSliderId[] = "kCarrierTuneSliderId";
inline constexpr char kCarrierTuneLabelId[] = "kCarrierTuneLabelId";
inline constexpr char kSaturationSliderId[] = "kSaturationSliderId";
inline constexpr char kSaturationLabelId[] = "kSaturationLabelId";
// The four black lines of the frequency scale carry no name: nothing addresses them.

}  // namespace tarnview
