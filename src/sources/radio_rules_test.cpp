// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/radio_rules.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarnview {
namespace {

// The table pins how strict readDialHz is. The number is scaled by its unit and then taken to
// whole hertz, so "7040.0004 kHz" is 7040000.4 Hz and gives 7040000. Zero has to be refused before
// that rounding: "0" gives nothing, while "0.4" is a positive number that rounds to 0.
TEST(RadioRules, FrequenciesAreReadInTheirUnits) {
    const struct {
        const char* text;
        std::optional<double> hz;
    } cases[] = {
        {"14230000", 14230000},
        {"14230 kHz", 14230000},
        {"14230.5khz", 14230500},
        {"14.23 MHz", 14230000},
        {"14.23M", 14230000},
        {"1.2G", 1200000000},
        {"7040.0004 kHz", 7040000},  // whole hertz
        {"0.4", 0},                  // a number, but no dial: refusedSetting's to say
        {"", std::nullopt},
        {"0", std::nullopt},
        {"-7040k", std::nullopt},
        {"14.23 MHz MHz", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"14,230 kHz", std::nullopt},
        {" 14230k", std::nullopt},
        {"k", std::nullopt},
        {"hz", std::nullopt},
    };
    for (const auto& each : cases) {
        // Optionals are compared, not bare numbers, so a text read as 0 Hz stays distinct from one
        // that was refused.
        EXPECT_EQ(readDialHz(each.text), each.hz) << each.text;
    }
}

TEST(RadioRules, GainAndDirectSamplingWords) {
    // Two optionals are nested here: the outer one says whether the text was understood, the inner
    // one holds the dB. An empty inner one is automatic gain, a valid answer.
    EXPECT_FALSE(readGain("auto")->db);
    EXPECT_FALSE(readGain("Auto")->db);
    EXPECT_FALSE(readGain("")->db);
    EXPECT_EQ(readGain("-3.5")->db, -3.5);
    // Now the outer optional is the empty one. Unlike a frequency, a gain takes no unit, so "20
    // dB" is refused.
    EXPECT_FALSE(readGain("loud"));
    EXPECT_FALSE(readGain("20 dB"));
    const struct {
        const char* text;
        // Empty for refused text. An empty text is refused here, though readGain takes it as
        // automatic.
        std::optional<int> branch;
    } sampling[] = {{"0", 0}, {"off", 0}, {"1", 1}, {"I", 1},   {"2", 2},
                    {"q", 2}, {"3", {}},  {"", {}}, {"-1", {}}, {"both", {}}};
    for (const auto& each : sampling) {
        EXPECT_EQ(readDirectSampling(each.text), each.branch) << each.text;
        if (each.branch) {
            // The dialog's word must read back as the same branch, so the two functions have to
            // change together.
            EXPECT_EQ(readDirectSampling(directSamplingWord(*each.branch)), each.branch);
        }
    }
}

TEST(RadioRules, EachKindOfRadioRefusesWhatItCannotTake) {
    // Every row starts from a dial both kinds take, so only the row's own change can cause a
    // refusal. The lambdas passed in must capture nothing, or they would not convert to a function
    // pointer.
    const auto tuned = [](void (*change)(RadioTuning&)) {
        RadioTuning tuning;
        tuning.dialHz = 14230000;
        change(tuning);
        return tuning;
    };
    const struct {
        const char* what;
        RadioTuning tuning;
        std::optional<RadioSetting> rtlTcp;  // what each kind refuses, nothing when taken
        std::optional<RadioSetting> sdr;
    } cases[] = {
        {"an ordinary dial", tuned([](RadioTuning&) {}), {}, {}},
        {"the lowest dial", tuned([](RadioTuning& t) { t.dialHz = 1; }), {}, {}},
        {"no dial", tuned([](RadioTuning& t) { t.dialHz = 0; }), RadioSetting::kDial,
         RadioSetting::kDial},
        {"4 GHz", tuned([](RadioTuning& t) { t.dialHz = 4e9; }), {}, {}},
        {"a hertz past 4 GHz",
         tuned([](RadioTuning& t) { t.dialHz = 4e9 + 1; }),
         RadioSetting::kDial,
         {}},
        {"10 GHz", tuned([](RadioTuning& t) { t.dialHz = 10e9; }), RadioSetting::kDial, {}},
        {"past 10 GHz", tuned([](RadioTuning& t) { t.dialHz = 10e9 + 1; }), RadioSetting::kDial,
         RadioSetting::kDial},
        {"100 dB", tuned([](RadioTuning& t) { t.gainDb = -100; }), {}, {}},
        {"past 100 dB", tuned([](RadioTuning& t) { t.gainDb = 100.5; }), RadioSetting::kGain,
         RadioSetting::kGain},
        {"1000 ppm", tuned([](RadioTuning& t) { t.ppm = -1000; }), {}, {}},
        {"past 1000 ppm", tuned([](RadioTuning& t) { t.ppm = 1000.1; }), RadioSetting::kPpm,
         RadioSetting::kPpm},
        {"an antenna",
         tuned([](RadioTuning& t) { t.antenna = QStringLiteral("RX"); }),
         RadioSetting::kAntenna,
         {}},
        {"direct sampling",
         tuned([](RadioTuning& t) { t.directSampling = 2; }),
         {},
         RadioSetting::kDirectSampling},
        {"a branch that is none", tuned([](RadioTuning& t) { t.directSampling = 3; }),
         RadioSetting::kDirectSampling, RadioSetting::kDirectSampling},
        // The first in RadioSetting's order is the one named.
        {"a far dial and a wrong antenna",
         tuned([](RadioTuning& t) {
             // For rtl_tcp both settings are wrong, 5 GHz being past its 4 GHz limit, and kDial
             // comes before kAntenna. The other kind reaches 10 GHz and has antennas, so it
             // refuses neither.
             t.dialHz = 5e9;
             t.antenna = QStringLiteral("RX");
         }),
         RadioSetting::kDial,
         {}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(refusedSetting(RadioKind::kRtlTcp, each.tuning), each.rtlTcp) << each.what;
        EXPECT_EQ(refusedSetting(RadioKind::kSdr, each.tuning), each.sdr) << each.what;
    }
}

}  // namespace
}  // namespace tarnview
