#include "engine/controls.h"

#include <gtest/gtest.h>

namespace tarnview {
namespace {

TEST(Controls, ClockErrorSliderSetsCorrectionAndLabel) {
    struct Case {
        int position;
        long double correction;
        const char* label;
    };
    const Case cases[] = {
        {2000, 0.0L, "Clock error 0.000%"},
        {1996, 4.0L / 400000.0L, "Clock error 0.001%"},
        {1000, 1000.0L / 400000.0L, "Clock error 0.250%"},
        {0, 2000.0L / 400000.0L, "Clock error 0.500%"},
        {4000, -2000.0L / 400000.0L, "Clock error -0.500%"},
    };
    for (const auto& c : cases) {
        ReceiverState state;
        EXPECT_EQ(applyClockErrorSlider(state, c.position), c.label);
        EXPECT_EQ(state.clockCorrection, c.correction) << c.position;
    }
}

TEST(Controls, CarrierTuneSliderRetunesWithTheClockTermOfTheMoment) {
    struct Case {
        int clockPosition;
        int position;
        const char* label;
    };
    const Case cases[] = {
        {2000, 10, "Carrier tune 1500Hz"}, {2000, 11, "Carrier tune 1523Hz"},
        {2000, 0, "Carrier tune 1271Hz"},  {2000, 20, "Carrier tune 1729Hz"},
        {0, 20, "Carrier tune 1729Hz"},
    };
    for (const auto& c : cases) {
        ReceiverState state;
        applyClockErrorSlider(state, c.clockPosition);
        EXPECT_EQ(applyCarrierTuneSlider(state, c.position), c.label);
    }

    ReceiverState state;
    const double startStep = state.carrierPhaseStep;
    applyCarrierTuneSlider(state, 20);
    applyCarrierTuneSlider(state, 10);
    EXPECT_EQ(state.carrierPhaseStep, startStep);
    EXPECT_EQ(startStep, 1.1780972450961724);

    applyClockErrorSlider(state, 0);
    applyCarrierTuneSlider(state, 20);
    // 22.87 is held in single precision: 1729.2000084 Hz.
    EXPECT_NEAR(state.carrierPhaseStep * 8000.0 / kTwoPi, 1729.2, 1e-5);
}

TEST(Controls, SaturationSliderGivesTenthsAndPercentLabel) {
    const std::pair<int, const char*> cases[] = {{0, "Colour saturation  0%"},
                                                 {7, "Colour saturation  70%"},
                                                 {10, "Colour saturation  100%"}};
    for (const auto& [position, label] : cases) {
        ReceiverState state;
        EXPECT_EQ(applySaturationSlider(state, position), label);
        EXPECT_EQ(state.colourSaturation, static_cast<float>(position) / 10.0F);
    }
}

TEST(Controls, TogglesRestoreAfterTwoClicks) {
    ReceiverState state;
    toggleEqualiser(state);
    toggleColour(state);
    toggleCorrelator(state);
    toggleNegativeModulation(state);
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
    const Case cases[] = {
        {100, 181, true, 1},  {100, 250, true, 70}, {100, 276, true, 0},  {100, 279, true, 3},
        {100, 291, true, 2},  {100, 292, true, 2},  {100, 293, true, 2},  {100, 295, true, 4},
        {100, 479, true, 96}, {100, 480, true, 0},  {100, 481, true, 0},  {0, 200, true, 20},
        {255, 200, true, 20}, {256, 200, false, 7}, {300, 300, false, 7}, {100, 180, false, 7},
        {100, 280, false, 7}, {100, 290, false, 7}, {100, 482, false, 7},
    };
    for (const auto& c : cases) {
        ReceiverState state;
        state.syncCountdown = 7;
        EXPECT_EQ(clickPicture(state, c.x, c.y), c.inRegion) << c.x << "," << c.y;
        EXPECT_EQ(state.syncCountdown, c.countdown) << c.x << "," << c.y;
        EXPECT_EQ(pictureRegionAt(c.x, c.y) != PictureRegion::kNone, c.inRegion);
    }
}

}  // namespace
}  // namespace tarnview
