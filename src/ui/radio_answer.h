// SPDX-License-Identifier: GPL-3.0-or-later
// The radio input as one question: which radio, where it is tuned and how, as typed in the
// Radio (SDR) dialog's fields, with why the last answer was refused.
#pragma once

#include <QString>
#include <optional>

#include "sources/input_choice.h"
#include "sources/radio_rules.h"

namespace tarnview {

inline constexpr char kRtlTcpKind[] = "rtl_tcp";
inline constexpr char kSdrKind[] = "sdr";
// Where rtl_tcp listens unless told otherwise.
inline constexpr char kDefaultRtlTcpServer[] = "127.0.0.1:1234";

struct RadioAnswer {
    QString kind;    // kRtlTcpKind or kSdrKind
    QString device;  // the server's HOST:PORT, or the SoapySDR device arguments
    QString dial;    // "14230 kHz", "14.23 MHz", "14230000"
    QString mode;    // "usb", "lsb", "am"
    QString gain;    // "auto" or dB
    QString ppm;
    QString antenna;   // SoapySDR: empty for the device's default
    QString sampling;  // rtl_tcp direct sampling: "off", "i" or "q" (HF on RTL dongles)
    QString problem;

    bool operator==(const RadioAnswer&) const = default;
    // The answer that shows this radio input as it is.
    static RadioAnswer from(const InputChoice& radio);
    // The radio input the answer asks for, or nothing with `problem` saying why not.
    std::optional<InputChoice> choice(QString& problem) const;
};

// A radio's settings as the window's command line or the dialog gives them, before the rules
// of sources/radio_rules.h read them.
struct RadioTexts {
    QString device;  // the server's HOST:PORT, or the SoapySDR device arguments
    QString dial;
    QString mode;                     // "usb", "lsb" or "am"
    QString gain;                     // empty or "auto": automatic gain
    std::optional<QString> ppm;       // nothing: no correction
    QString antenna;                  // empty: the device's default
    std::optional<QString> sampling;  // nothing: off
};

// The radio input of this kind (kRtlTcp or kSdr) the texts ask for, or nothing with `why`
// saying what was refused.
std::optional<InputChoice> readRadioTexts(InputChoice::Kind kind, const RadioTexts& texts,
                                          QString& why);

// What the dialog opens with before any radio was chosen.
InputChoice defaultRadioChoice();

}  // namespace tarnview
