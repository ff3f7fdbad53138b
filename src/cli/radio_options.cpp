// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/radio_options.h"

#include "cli/commands.h"
#include "cli/number_options.h"

namespace tarnview::cli {

namespace {

// What rtl_tcp takes in its 32-bit frequency command; SoapySDR devices reach no higher.
constexpr double kHighestDialHz = 4.0e9;

}  // namespace

void addRadioOptions(CLI::App& command, RadioOptions& options) {
    command
        .add_option("--rtl-tcp", options.rtlTcp,
                    "Receive from an rtl_tcp server at HOST:PORT ([ADDRESS]:PORT for IPv6), "
                    "tuned by --frequency and --mode")
        ->check(nonEmptyName());
    command
        .add_option("--sdr", options.sdr,
                    "Receive from the SoapySDR device these arguments name (\"driver=rtlsdr\", "
                    "\"driver=airspyhf,serial=...\"; list-sdr lists them), tuned by --frequency "
                    "and --mode")
        ->check(nonEmptyName());
    addDecimalOption(
        command, "--frequency", [&options](double hz) { options.frequencyHz = hz; },
        {1, kHighestDialHz, "hertz"},
        "With --rtl-tcp or --sdr: the dial frequency of the transmission in Hz (the suppressed "
        "carrier of single sideband); the radio is tuned a little away from it");
    // --iq's --mode names the sideband of a radio as well.
    CLI::Option* mode = command.get_option_no_throw("--mode");
    CLI::Option* iq = command.get_option_no_throw("--iq");
    if (mode != nullptr && iq != nullptr) {
        mode->remove_needs(iq);
    }
    addDecimalOption(
        command, "--ppm", [&options](double ppm) { options.ppm = ppm; }, {-1000, 1000, "ppm"},
        "With --rtl-tcp or --sdr: the radio's crystal error in parts per million, corrected "
        "(rtl_tcp takes whole ppm)");
    command
        .add_option("--gain", options.gain,
                    "With --rtl-tcp or --sdr: the radio's gain in dB, or auto (the default)")
        ->check(CLI::Validator(
            [](const std::string& text) -> std::string {
                if (text == "auto") {
                    return {};
                }
                try {
                    parseDecimalNumber("--gain", text, {-100, 100, "dB"});
                } catch (const CLI::ValidationError& error) {
                    return std::string(error.what()) + ", nor auto";
                }
                return {};
            },
            "DB|auto", "gain"));
    command
        .add_option("--antenna", options.antenna,
                    "With --sdr: the device's antenna input to use (default: the device's own "
                    "choice)")
        ->check(nonEmptyName());
    addWholeNumberOption(
        command, "--direct-sampling",
        [&options](long long branch) { options.directSampling = static_cast<int>(branch); },
        {0, 2, ""},
        "With --rtl-tcp: 0 tunes as usual, 1 and 2 sample the I or Q branch directly, for HF "
        "on dongles wired for it");
}

std::vector<std::string> givenRadioSources(const RadioOptions& options) {
    std::vector<std::string> given;
    if (!options.rtlTcp.empty()) {
        given.push_back("--rtl-tcp '" + options.rtlTcp + "'");
    }
    if (!options.sdr.empty()) {
        given.push_back("--sdr '" + options.sdr + "'");
    }
    return given;
}

std::optional<InputChoice> radioInput(const RadioOptions& options, const std::string& mode) {
    const bool rtlTcp = !options.rtlTcp.empty();
    const bool sdr = !options.sdr.empty();
    if (!rtlTcp && !sdr) {
        const char* tuning = options.frequencyHz        ? "--frequency"
                             : options.ppm              ? "--ppm"
                             : !options.gain.empty()    ? "--gain"
                             : options.directSampling   ? "--direct-sampling"
                             : !options.antenna.empty() ? "--antenna"
                                                        : nullptr;
        if (tuning != nullptr) {
            throw CommandError(std::string(tuning) +
                               ": only a radio input (--rtl-tcp or --sdr) is tuned");
        }
        // --iq was dealt with before a radio, so a sideband here has nothing to demodulate.
        if (!mode.empty()) {
            throw CommandError("--mode " + mode +
                               ": only a radio input (--rtl-tcp or --sdr) or --iq is demodulated");
        }
        return std::nullopt;
    }
    if (!options.frequencyHz) {
        throw CommandError(std::string(rtlTcp ? "--rtl-tcp" : "--sdr") +
                           ": a radio needs --frequency, the dial frequency in Hz");
    }
    if (rtlTcp && !options.antenna.empty()) {
        throw CommandError("--antenna: only a SoapySDR device (--sdr) has antennas to choose");
    }
    if (sdr && options.directSampling) {
        throw CommandError("--direct-sampling: only for an rtl_tcp server (--rtl-tcp)");
    }
    RadioTuning tuning;
    tuning.dialHz = *options.frequencyHz;
    tuning.sideband = parseSideband(mode).value_or(Sideband::kUpper);
    tuning.ppm = options.ppm.value_or(0);
    if (!options.gain.empty() && options.gain != "auto") {
        tuning.gainDb = parseDecimalNumber("--gain", options.gain, {-100, 100, "dB"});
    }
    tuning.antenna = QString::fromStdString(options.antenna);
    tuning.directSampling = options.directSampling.value_or(0);
    InputChoice choice;
    choice.kind = rtlTcp ? InputChoice::Kind::kRtlTcp : InputChoice::Kind::kSdr;
    choice.name = QString::fromStdString(rtlTcp ? options.rtlTcp : options.sdr);
    choice.radio = tuning;
    return choice;
}

}  // namespace tarnview::cli
