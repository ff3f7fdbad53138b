// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/controls.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "fixtures/slider_cases.h"

namespace tarnview {
namespace {

using namespace slider_cases;

// Each case starts from fresh settings, so no result depends on an earlier position. The
// correction is compared exactly, which works because the slider code does a single long double
// division: position 0 gives 2000 / 400000 = 0.005, a label of 0.500%.
TEST(Controls, ClockErrorSliderSetsCorrectionAndLabel) {
    for (const auto& c : kClockErrorCases) {
        ReceptionSettings state;
        EXPECT_EQ(applyClockErrorSlider(state, c.position), c.label);
        EXPECT_EQ(state.clockCorrection, c.correction) << c.position;
    }
}

// Hands-free sets corrections between slider steps; the label shows them the same way.
TEST(Controls, ClockErrorLabelOfExactValuesSignsOnlyANegativeRoundedResult) {
    struct Case {
        long double correction;
        const char* label;
    };
    // The pairs straddle half of the last shown digit: -0.0000049 is -0.00049% and rounds to zero,
    // so it loses its minus, while -0.0000051 is -0.00051% and keeps it as -0.001%.
    const Case cases[] = {
        {-1e-12L, "Clock error 0.000%"},         {-0.0000049L, "Clock error 0.000%"},
        {-0.0000051L, "Clock error -0.001%"},    {-0.0012345L, "Clock error -0.123%"},
        {0.0000049L, "Clock error 0.000%"},      {-0.0105L, "Clock error -1.050%"},
        {-0.0000099999L, "Clock error -0.001%"},
    };
    for (const auto& c : cases) {
        ReceptionSettings state;
        // Written directly because the slider moves in steps of 0.0000025 and ends at 0.005 either
        // way, so it cannot produce values such as -0.0105.
        state.clockCorrection = c.correction;
        EXPECT_EQ(clockErrorLabel(state), c.label) << static_cast<double>(c.correction);
    }
}

TEST(Controls, CarrierTuneSliderSetsStepAndLabel) {
    for (const auto& c : kCarrierTuneCases) {
        ReceptionSettings state;
        EXPECT_EQ(applyCarrierTuneSlider(state, c.position), c.label);
        EXPECT_NEAR(state.carrierPhaseStep * 8000.0 / kTwoPi, c.frequencyHz, kCarrierToleranceHz)
            << c.position;
    }
}

TEST(Controls, CarrierTuneTakesTheClockTermOfTheMomentAndTheCentreRestoresTheStep) {
    ReceptionSettings state;
    EXPECT_EQ(state.carrierPhaseStep, kCentreCarrierPhaseStep);
    // Tuning starts from carrierFrequency, not from the current step, so moves do not add up. At
    // the centre the offset is zero steps, which is why exact equality holds.
    applyCarrierTuneSlider(state, 20);
    applyCarrierTuneSlider(state, 10);
    EXPECT_EQ(state.carrierPhaseStep, kCentreCarrierPhaseStep);

    applyCarrierTuneSlider(state, 20);
    const double untuned = state.carrierPhaseStep;
    // Position 0 sets the correction to 0.005, which adds 10 * 0.005 = 0.05 Hz to each carrier
    // step, but only once the carrier slider is applied again.
    applyClockErrorSlider(state, 0);
    EXPECT_EQ(state.carrierPhaseStep, untuned);  // the clock slider alone does not retune
    const auto& retuned = kCarrierTuneAfterClockError;
    EXPECT_EQ(applyCarrierTuneSlider(state, retuned.position), retuned.label);
    EXPECT_NEAR(state.carrierPhaseStep * 8000.0 / kTwoPi, retuned.frequencyHz, kCarrierToleranceHz);
}

TEST(Controls, SaturationSliderGivesTenthsAndPercentLabel) {
    for (const auto& c : kSaturationCases) {
        ReceptionSettings state;
        EXPECT_EQ(applySaturationSlider(state, c.position), c.label);
        EXPECT_EQ(state.colourSaturation, c.saturation) << c.position;
    }
}

TEST(Controls, TogglesRestoreAfterTwoClicks) {
    ReceptionSettings state;
    toggleEqualiser(state);
    toggleColour(state);
    toggleCorrelator(state);
    toggleNegativeModulation(state);
    // Checking the state between the two rounds matters: toggles that did nothing would also pass
    // the final checks.
    EXPECT_TRUE(state.equaliserOn);
    EXPECT_EQ(state.colourOn, 0);
    EXPECT_FALSE(state.correlatorOn);
    EXPECT_EQ(state.videoPolarity, -1);
    toggleEqualiser(state);
    toggleColour(state);
    toggleCorrelator(state);
    toggleNegativeModulation(state);
    EXPECT_FALSE(state.equaliserOn);
    EXPECT_EQ(state.colourOn, 1);
    EXPECT_TRUE(state.correlatorOn);
    EXPECT_EQ(state.videoPolarity, 1);
}

TEST(Controls, PictureClicksSetTheLineCountdown) {
    struct Case {
        int x;
        int y;
        bool inRegion;
        int countdown;
    };
    // In the copy, halves round to even: rows 291 and 293 lie 3 and 5 below the origin, so 1.5 and
    // 2.5 both give 2. Row 479 gives 95.5, hence 96 and not 0.
    const Case cases[] = {
        {100, 181, true, 1},  {100, 250, true, 70}, {100, 276, true, 0},  {100, 279, true, 3},
        {100, 291, true, 2},  {100, 292, true, 2},  {100, 293, true, 2},  {100, 295, true, 4},
        {100, 479, true, 96}, {100, 480, true, 0},  {100, 481, true, 0},  {0, 200, true, 20},
        {255, 200, true, 20}, {256, 200, false, 7}, {300, 300, false, 7}, {100, 180, false, 7},
        {100, 280, false, 7}, {100, 290, false, 7}, {100, 482, false, 7},
    };
    PictureStage picture;
    for (const auto& c : cases) {
        // A countdown of 7, which no hit in the table yields, shows that a miss leaves the stage
        // untouched.
        picture.skipLines(7);
        EXPECT_EQ(clickPicture(picture, c.x, c.y), c.inRegion) << c.x << "," << c.y;
        EXPECT_EQ(picture.syncCountdown(), c.countdown) << c.x << "," << c.y;
        EXPECT_EQ(pictureRegionAt(c.x, c.y) != PictureRegion::kNone, c.inRegion);
    }
}

}  // namespace
}  // namespace tarnview
