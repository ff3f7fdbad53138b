// SPDX-License-Identifier: GPL-3.0-or-later
// receive's radio inputs: an rtl_tcp server or a SoapySDR device, and how to tune it.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

#include "sources/input_choice.h"

namespace tarnview::cli {

struct RadioOptions {
    std::string rtlTcp;     // HOST:PORT
    std::string sdr;        // SoapySDR device arguments
    std::string frequency;  // as typed: "14230000", "14230k", "14.23M"; empty: not given
    std::optional<double> ppm;
    std::string gain;  // decibels, "auto" or nothing
    std::string antenna;
    std::optional<int> directSampling;
};

// --rtl-tcp, --sdr, --frequency, --ppm, --gain, --antenna, --direct-sampling; --mode, added
// for --iq before these, serves the radio too. `options` must outlive the parse.
void addRadioOptions(CLI::App& command, RadioOptions& options);

// The radio source as typed ("--rtl-tcp 'host:1234'"), for the one-source-at-a-time check.
std::vector<std::string> givenRadioSources(const RadioOptions& options);

// The radio input the options ask for, or nothing when they name no radio; throws CommandError
// for tuning options without a radio or a radio without a frequency.
// `mode` is --mode's "usb", "lsb" or "am", empty when it was not given.
std::optional<InputChoice> radioInput(const RadioOptions& options, const std::string& mode);

}  // namespace tarnview::cli
