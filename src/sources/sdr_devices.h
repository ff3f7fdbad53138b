// SPDX-License-Identifier: GPL-3.0-or-later
// The radios SoapySDR reaches, where the build has SoapySDR; the rest of the program asks here
// and never includes SoapySDR itself, so it builds the same with or without it.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "sources/input_choice.h"
#include "sources/radio_source.h"

namespace tarnview {

inline constexpr char kNoSdrSupport[] = "this build has no SoapySDR support";

bool sdrSupportBuilt();

struct SdrDevice {
    QString driver;     // "rtlsdr", "airspyhf", "audio"
    QString label;      // what the device calls itself
    QString serial;     // empty when the driver gives none
    QString arguments;  // what --sdr takes to open this one device
};

// Every device the installed SoapySDR modules find; throws std::runtime_error when SoapySDR
// itself fails, and none without SoapySDR support.
std::vector<SdrDevice> findSdrDevices();

// A source reading the device these SoapySDR arguments name; not opened until start(). Without
// SoapySDR support, nothing, with kNoSdrSupport in *error.
std::unique_ptr<RadioSource> makeSdrSource(const QString& arguments, const RadioTuning& tuning,
                                           QString* error);

}  // namespace tarnview
