// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/radio_options.h"

#include "cli/commands.h"
#include "cli/number_options.h"
#include "sources/radio_rules.h"

namespace tarnview::cli {

namespace {

// "-100 to 100", as the refusals of parseDecimalNumber word a range.
std::string bothWays(double largest) {
    // Rounded to a whole number first, since std::to_string of a double would print 100.000000.
    const std::string number = std::to_string(std::lround(largest));
    return "-" + number + " to " + number;
}

// A refusal of a value the rules read but this radio cannot take.
std::string refusal(const RadioOptions& options, RadioKind kind, RadioSetting setting) {
    const bool rtlTcp = kind == RadioKind::kRtlTcp;
    // Handles the settings refusedSetting can name. Dial and gain quote the text the user typed,
    // which is why RadioOptions keeps those two as strings; direct sampling leaves the switch for
    // the return at the end.
    switch (setting) {
        case RadioSetting::kDial:
            return optionValueError("--frequency", options.frequency,
                                    "out of range (1 Hz to " +
                                        std::to_string(std::lround(highestDialHz(kind) / 1e9)) +
                                        " GHz for " + (rtlTcp ? "--rtl-tcp" : "--sdr") + ")");
        case RadioSetting::kGain:
            return optionValueError("--gain", options.gain,
                                    "out of range (" + bothWays(kLargestGainDb) + " dB)");
        case RadioSetting::kPpm:
            return "--ppm: out of range (" + bothWays(kLargestPpm) + " ppm)";
        case RadioSetting::kAntenna:
            return "--antenna: only a SoapySDR device (--sdr) has antennas to choose";
        case RadioSetting::kDirectSampling:
            break;
    }
    return "--direct-sampling: only for an rtl_tcp server (--rtl-tcp)";
}

// An option whose text a rules reader reads, refused in the one form of a refused option value
// (a CLI11 check would put the option's name before it a second time). `take` gets the text
// and what was read from it.
template <typename Reader, typename Take>
CLI::Option* addReadOption(CLI::App& command, const char* name, Reader read, const char* problem,
                           Take take, const std::string& description) {
    // CLI11 calls this lambda while parsing, after addReadOption has returned, so it captures by
    // value. name and problem are copied as bare pointers and must point to text that lives as
    // long as the command, as the string literals passed below do.
    return command.add_option_function<std::string>(
        name,
        [name, read, problem, take](const std::string& text) {
            const auto value = read(text);
            if (!value) {
                throw CLI::ValidationError(optionValueError(name, text, problem));
            }
            take(text, *value);
        },
        description);
}

}  // namespace

// Registers the radio options on a command. --mode and --iq have to be registered before this
// call, because they are looked up by name below and skipped when absent. The callbacks hold
// references to options, so that object must outlive the parsing. Checks that need just one value
// happen here; those that depend on the kind of radio or on several options together wait for
// radioInput.
void addRadioOptions(CLI::App& command, RadioOptions& options) {
    // An empty string means "not given" in givenRadioSources and radioInput, so an empty name has
    // to be refused here or the option would be silently ignored.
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
    // The reader's result is dropped and the text kept, so that a later refusal can quote it;
    // radioInput reads the text again.
    addReadOption(
        command, "--frequency", readDialHz, "not a frequency (14230000, 14230k, 14.23M)",
        [&options](const std::string& text, double) { options.frequency = text; },
        "With --rtl-tcp or --sdr: the dial frequency of the transmission in Hz, or with k, M or "
        "G (14230000, 14230k, 14.23M; the suppressed carrier of single sideband); the radio is "
        "tuned a little away from it")
        ->type_name("HZ");
    // --iq's --mode names the sideband of a radio as well.
    CLI::Option* mode = command.get_option_no_throw("--mode");
    CLI::Option* iq = command.get_option_no_throw("--iq");
    if (mode != nullptr && iq != nullptr) {
        // While --mode needs --iq, a command line with --sdr and --mode but no --iq is refused
        // during parsing. Lifting that moves the check for a mode with nothing to demodulate into
        // radioInput.
        mode->remove_needs(iq);
    }
    addDecimalOption(
        command, "--ppm", [&options](double ppm) { options.ppm = ppm; },
        {-kLargestPpm, kLargestPpm, "ppm"},
        "With --rtl-tcp or --sdr: the radio's crystal error in parts per million, corrected "
        "(rtl_tcp takes whole ppm)");
    addReadOption(
        command, "--gain", readGain, "not a number of dB, nor auto",
        [&options](const std::string& text, const RadioGain& gain) {
            // auto carries no number, so it skips the range check.
            if (gain.db) {
                // A number: its range said in the one form of a refused number.
                try {
                    // Called just for the exception it throws when the number is out of range; the
                    // parsed value is not used.
                    parseDecimalNumber("--gain", text, {-kLargestGainDb, kLargestGainDb, "dB"});
                } catch (const CLI::ValidationError& error) {
                    // Thrown anew to extend the message, because a number is not the sole accepted
                    // form of --gain.
                    throw CLI::ValidationError(std::string(error.what()) + ", nor auto");
                }
            }
            // Reached after the range check has passed, so a refused gain never gets into options.
            options.gain = text;
        },
        "With --rtl-tcp or --sdr: the radio's gain in dB, or auto (the default)")
        ->type_name("DB|auto");
    command
        .add_option("--antenna", options.antenna,
                    "With --sdr: the device's antenna input to use (default: the device's own "
                    "choice)")
        ->check(nonEmptyName());
    // The branch is stored in an optional, so an explicit 0 still counts as given and is refused
    // when no radio is chosen.
    addReadOption(
        command, "--direct-sampling", readDirectSampling, "not 0, 1 or 2 (off, i or q)",
        [&options](const std::string&, int branch) { options.directSampling = branch; },
        "With --rtl-tcp: 0 (off) tunes as usual, 1 (i) and 2 (q) sample the I or Q branch "
        "directly, for HF on dongles wired for it")
        ->type_name("0|1|2");
}

// Returns the radio sources on the command line with their values, worded for a message: none, one
// or both, with --rtl-tcp first.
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

// Turns the parsed options into an input choice. Without a radio it returns nullopt, unless a
// tuning option or a mode was given, which would have no effect and is therefore an error. With a
// radio it requires a frequency, fills in the tuning and has refusedSetting judge it for that kind
// of radio. If both radios are named, --rtl-tcp is the one used, so a caller that wants to refuse
// the pair has to do so beforehand, for example with givenRadioSources.
std::optional<InputChoice> radioInput(const RadioOptions& options, const std::string& mode) {
    const bool rtlTcp = !options.rtlTcp.empty();
    const bool sdr = !options.sdr.empty();
    if (!rtlTcp && !sdr) {
        // Picks the first tuning option given, so that the message names one: --gain 20 together
        // with --antenna A reports --gain. The optionals are tested for presence, not value, so
        // --ppm 0 counts as given.
        const char* tuning = !options.frequency.empty() ? "--frequency"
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
    if (options.frequency.empty()) {
        throw CommandError(std::string(rtlTcp ? "--rtl-tcp" : "--sdr") +
                           ": a radio needs --frequency, the dial frequency in Hz");
    }
    // Each value was read by the same rules when the command line was parsed.
    RadioTuning tuning;
    tuning.dialHz = readDialHz(options.frequency).value_or(0);
    // Upper sideband applies when parseSideband reads none from the mode.
    tuning.sideband = parseSideband(mode).value_or(Sideband::kUpper);
    tuning.ppm = options.ppm.value_or(0);
    tuning.gainDb = readGain(options.gain).value_or(RadioGain{}).db;
    tuning.antenna = QString::fromStdString(options.antenna);
    tuning.directSampling = options.directSampling.value_or(0);
    const RadioKind kind = rtlTcp ? RadioKind::kRtlTcp : RadioKind::kSdr;
    // Runs once the tuning is complete, since whether a value is acceptable can depend on the
    // radio: an antenna is refused for --rtl-tcp and direct sampling for --sdr.
    if (const std::optional<RadioSetting> refused = refusedSetting(kind, tuning)) {
        throw CommandError(refusal(options, kind, *refused));
    }
    InputChoice choice;
    choice.kind = rtlTcp ? InputChoice::Kind::kRtlTcp : InputChoice::Kind::kSdr;
    choice.name = QString::fromStdString(rtlTcp ? options.rtlTcp : options.sdr);
    choice.radio = tuning;
    return choice;
}

}  // namespace tarnview::cli
