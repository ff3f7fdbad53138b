// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's sliders, buttons and picture clicks do to the receiver settings.
// The command-line decoder offers the same settings and goes through these functions too.
#pragma once

#include <string>

#include "core/reception_settings.h"
#include "picture/picture_area.h"
#include "picture/picture_stage.h"

namespace tarnview {

inline constexpr int kClockErrorSliderMax = 4000;
inline constexpr int kClockErrorSliderStart = 2000;
inline constexpr int kCarrierTuneSliderMax = 20;
inline constexpr int kCarrierTuneSliderStart = 10;
inline constexpr int kSaturationSliderMax = 10;
inline constexpr int kSaturationSliderStart = 10;

// Each sets its field from a slider position and returns the slider's new label text.
std::string applyClockErrorSlider(ReceptionSettings& settings, int position);
std::string applyCarrierTuneSlider(ReceptionSettings& settings, int position);
std::string applySaturationSlider(ReceptionSettings& settings, int position);

// What the Clock error and Carrier tune sliders and labels show for settings that hands-free
// made between their steps: the nearest position, and the label of the exact value.
int clockErrorSliderPosition(const ReceptionSettings& settings);
std::string clockErrorLabel(const ReceptionSettings& settings);
int carrierTuneSliderPosition(const ReceptionSettings& settings);
std::string carrierTuneLabel(const ReceptionSettings& settings);

void toggleEqualiser(ReceptionSettings& settings);
void toggleColour(ReceptionSettings& settings);
void toggleCorrelator(ReceptionSettings& settings);
void toggleNegativeModulation(ReceptionSettings& settings);

// Regions of the picture area in window coordinates: the live band and the enlarged copy.
enum class PictureRegion { kNone, kBand, kEnlarged };
PictureRegion pictureRegionAt(int x, int y);

// A left click: inside a region it asks the picture stage to skip the lines that move the frame
// vertically. Returns whether the click fell in a region.
bool clickPicture(PictureStage& picture, int x, int y);

}  // namespace tarnview
