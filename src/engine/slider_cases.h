// Slider positions with the label and the setting each must give: one table for the tests of the
// control arithmetic and for the tests of the window whose sliders drive it.
#pragma once

#include <array>

namespace tarnview::slider_cases {

struct ClockErrorCase {
    int position;
    long double correction;  // exact: the long double nearest the decimal
    const char* label;
};

inline constexpr std::array kClockErrorCases{
    ClockErrorCase{2000, 0.0L, "Clock error 0.000%"},
    ClockErrorCase{1996, 0.00001L, "Clock error 0.001%"},
    ClockErrorCase{1000, 0.0025L, "Clock error 0.250%"},
    ClockErrorCase{0, 0.005L, "Clock error 0.500%"},
    ClockErrorCase{4000, -0.005L, "Clock error -0.500%"},
    // Negative values that round to zero carry no minus sign; 2003 is the first that keeps it.
    ClockErrorCase{2001, -0.0000025L, "Clock error 0.000%"},
    ClockErrorCase{2002, -0.000005L, "Clock error 0.000%"},
    ClockErrorCase{2003, -0.0000075L, "Clock error -0.001%"},
    ClockErrorCase{1999, 0.0000025L, "Clock error 0.000%"},
};

// With the Clock error slider at its start. The step of 22.87 Hz is held in single precision
// (22.8700008 Hz), so the frequencies are met within kCarrierToleranceHz, not exactly.
struct CarrierTuneCase {
    int position;
    double frequencyHz;
    const char* label;
};

inline constexpr double kCarrierToleranceHz = 1e-4;

inline constexpr std::array kCarrierTuneCases{
    CarrierTuneCase{10, 1500.0, "Carrier tune 1500Hz"},
    CarrierTuneCase{11, 1522.87, "Carrier tune 1523Hz"},
    CarrierTuneCase{0, 1271.3, "Carrier tune 1271Hz"},
    CarrierTuneCase{20, 1728.7, "Carrier tune 1729Hz"},
};

// carrierPhaseStep at the centre position, 2π 1500 / 8000, which the centre must restore exactly.
inline constexpr double kCentreCarrierPhaseStep = 1.1780972450961724;

// The Carrier tune slider moved to 20 after the Clock error slider went to 0: each of the ten
// steps takes the clock term 10 × 0.005 Hz of that moment, 0.5 Hz in all.
inline constexpr CarrierTuneCase kCarrierTuneAfterClockError{20, 1729.2, "Carrier tune 1729Hz"};

struct SaturationCase {
    int position;
    float saturation;  // exact
    const char* label;
};

inline constexpr std::array kSaturationCases{
    SaturationCase{0, 0.0F, "Colour saturation  0%"},
    SaturationCase{7, 0.7F, "Colour saturation  70%"},
    SaturationCase{10, 1.0F, "Colour saturation  100%"},
};

}  // namespace tarnview::slider_cases
