// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/radio_answer.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarnview {
namespace {

// Checks that the fields of a radio answer and the InputChoice behind them agree in both
// directions. The first test changes one field at a time in an accepted rtl_tcp answer and
// compares the start of the refusal. The second turns whole choices into fields and back and
// expects them unchanged. Only texts and numbers are involved, so no radio is needed.
TEST(RadioAnswer, EveryFieldIsCheckedWithAReason) {
    // One field wrong at a time, on an answer that is otherwise taken.
    const RadioAnswer good{QStringLiteral("rtl_tcp"),
                           QStringLiteral("sdr.local:1234"),
                           QStringLiteral("7040 kHz"),
                           QStringLiteral("LSB"),
                           QStringLiteral("auto"),
                           QStringLiteral("0"),
                           QString(),
                           QStringLiteral("q"),
                           QString()};
    QString why;
    const std::optional<InputChoice> taken = good.choice(why);
    // Has to stop the test on failure: the next lines dereference the result, and the cases below
    // mean little if the unchanged answer is refused.
    ASSERT_TRUE(taken) << why.toStdString();
    EXPECT_EQ(taken->kind, InputChoice::Kind::kRtlTcp);
    EXPECT_EQ(taken->radio.sideband, Sideband::kLower);
    EXPECT_EQ(taken->radio.directSampling, 2);
    EXPECT_FALSE(taken->radio.gainDb);

    // Each row names its field by a pointer to member, so a new case is just a new row.
    const struct {
        QString RadioAnswer::*field;
        const char* value;
        const char* reason;  // the start of why it is refused; empty: taken
    } cases[] = {
        {&RadioAnswer::kind, "hackrf", "choose an rtl_tcp server or a SoapySDR device"},
        {&RadioAnswer::device, "  ", "the rtl_tcp server's HOST:PORT is missing"},
        {&RadioAnswer::dial, "20 GHz", "the dial frequency must be 1 Hz to 4 GHz"},
        {&RadioAnswer::dial, " 14.23 MHz ", ""},
        {&RadioAnswer::dial, "0.3", "the dial frequency must be 1 Hz to 4 GHz"},
        {&RadioAnswer::mode, "fm", "the mode must be usb, lsb or am, not \"fm\""},
        {&RadioAnswer::gain, "loud", "the gain must be auto or a number of dB"},
        {&RadioAnswer::gain, "", ""},
        {&RadioAnswer::gain, "-3.5", ""},
        {&RadioAnswer::gain, "AUTO", ""},
        {&RadioAnswer::gain, "101", "the gain must be auto or a number of dB within ±100"},
        {&RadioAnswer::antenna, "RX", "only a SoapySDR device has antennas to choose"},
        {&RadioAnswer::ppm, "1001", "the crystal correction must be"},
        {&RadioAnswer::ppm, "", ""},
        {&RadioAnswer::sampling, "both", "direct sampling must be off, i or q"},
        {&RadioAnswer::sampling, "", ""},
        {&RadioAnswer::sampling, "1", ""},
        {&RadioAnswer::sampling, "3", "direct sampling must be off, i or q"},
    };
    for (const auto& each : cases) {
        // A fresh copy for each row keeps the wrong value of one case out of the next.
        RadioAnswer answer = good;
        answer.*each.field = QString::fromUtf8(each.value);
        why.clear();
        const bool wanted = *each.reason == '\0';
        EXPECT_EQ(answer.choice(why).has_value(), wanted) << each.value;
        // Only the start is compared, because many reasons go on to quote the typed value. The ±
        // in some of them needs fromUtf8.
        EXPECT_TRUE(wanted ? why.isEmpty() : why.startsWith(QString::fromUtf8(each.reason)))
            << each.value << ": " << why.toStdString();
    }
}

TEST(RadioAnswer, TheFieldsOfARadioGiveItBackWhole) {
    // Each kind with every setting it has away from its default.
    InputChoice sdr{InputChoice::Kind::kSdr, QStringLiteral("driver=airspyhf,serial=a1")};
    // The values are dial, sideband, ppm, gain, antenna and direct sampling, so this is 12.5 ppm
    // and 9 dB. Direct sampling stays 0 because a SoapySDR device refuses it.
    sdr.radio = {3730500, Sideband::kAm, 12.5, 9, QStringLiteral("HF"), 0};
    InputChoice rtlTcp{InputChoice::Kind::kRtlTcp, QStringLiteral("sdr.local:1234")};
    // Here the correction is -3 ppm and nullopt is automatic gain. The antenna stays empty, since
    // an rtl_tcp server has none to choose.
    rtlTcp.radio = {7040123, Sideband::kLower, -3, std::nullopt, QString(), 2};
    for (const InputChoice& radio : {sdr, rtlTcp, defaultRadioChoice()}) {
        QString why;
        // A refusal also fails this comparison, as an empty optional never equals a choice, and
        // `why` then tells the reason.
        EXPECT_EQ(RadioAnswer::from(radio).choice(why), radio) << why.toStdString();
    }
}

}  // namespace
}  // namespace tarnview
