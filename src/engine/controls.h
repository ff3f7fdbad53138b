// What the window's sliders, buttons and picture clicks do to the receiver settings.
// The command-line decoder offers the same settings and goes through these functions too.
#pragma once

#include <string>

#include "core/receiver_state.h"
#include "picture/picture_area.h"

namespace tarnview {

inline constexpr int kClockErrorSliderMax = 4000;
inline constexpr int kClockErrorSliderStart = 2000;
inline constexpr int kCarrierTuneSliderMax = 20;
inline constexpr int kCarrierTuneSliderStart = 10;
inline constexpr int kSaturationSliderMax = 10;
inline constexpr int kSaturationSliderStart = 10;

// Each sets its field from a slider position and returns the slider's new label text.
std::string applyClockErrorSlider(ReceiverState& state, int position);
std::string applyCarrierTuneSlider(ReceiverState& state, int position);
std::string applySaturationSlider(ReceiverState& state, int position);

// What the Clock error and Carrier tune sliders and labels show for settings that hands-free
// made between their steps: the nearest position, and the label of the exact value.
int clockErrorSliderPosition(const ReceiverState& state);
std::string clockErrorLabel(const ReceiverState& state);
int carrierTuneSliderPosition(const ReceiverState& state);
std::string carrierTuneLabel(const ReceiverState& state);

void toggleEqualiser(ReceiverState& state);
void toggleColour(ReceiverState& state);
void toggleCorrelator(ReceiverState& state);
void toggleNegativeModulation(ReceiverState& state);

// Regions of the picture area in window coordinates: the live band and the enlarged copy.
enum class PictureRegion { kNone, kBand, kEnlarged };
PictureRegion pictureRegionAt(int x, int y);

// A left click: inside a region it sets the line countdown that moves the frame vertically.
// Returns whether the click fell in a region.
bool clickPicture(ReceiverState& state, int x, int y);

}  // namespace tarnview
