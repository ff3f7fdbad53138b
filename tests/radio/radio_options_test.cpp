// SPDX-License-Identifier: GPL-3.0-or-later
// Both programs take a radio on their command lines; one table of option sets goes through
// tarnview-cli receive's parser and the window's, and each must take or refuse it alike and, when
// taken, tune the radio alike.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/iq_options.h"
#include "cli/radio_options.h"
#include "ui/options.h"

namespace tarnview {
namespace {

// The radio receive's options ask for; nothing when they are refused or name no radio.
std::optional<InputChoice> throughCli(const std::vector<std::string>& arguments, std::string& why) {
    // The parser and both option sets are made anew for each call, so no value carries over from
    // one table row to the next.
    CLI::App receive("receive");
    cli::IqOptions iq;
    cli::RadioOptions radio;
    cli::addIqOptions(receive, iq);
    cli::addRadioOptions(receive, radio);
    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        receive.parse(reversed);
        // The sideband comes from the I/Q options, not the radio's, so both sets must be
        // registered on the same command before parsing.
        return cli::radioInput(radio, iq.mode);
    } catch (const CLI::Error& error) {
        // A refusal can come from two stages: CLI11 while parsing, or radioInput when it turns the
        // parsed options into a radio. Either message ends up in why; any other exception is left
        // to fail the test.
        why = error.what();
    } catch (const cli::CommandError& error) {
        why = error.what();
    }
    return std::nullopt;
}

// The window's parser reports a refusal as error text rather than by throwing, so this brings it
// to the same form as throughCli: a radio or nothing, with the reason in why.
std::optional<InputChoice> throughWindow(const std::vector<std::string>& arguments,
                                         std::string& why) {
    // The first entry takes the place of the program's name, as in a real argument list; the
    // options under test come after it.
    QStringList line{QStringLiteral("tarnview")};
    for (const std::string& each : arguments) {
        line << QString::fromStdString(each);
    }
    const ParsedOptions parsed = parseWindowOptions(line);
    why = parsed.error.toStdString();
    // The error text decides, so a radio that was already filled in before the refusal is not
    // returned.
    return parsed.error.isEmpty() ? parsed.options.radio : std::nullopt;
}

// Builds an expected result. Tuning fields not set here keep their defaults, and the default
// sideband is upper, which is what rows without --mode expect.
InputChoice radio(InputChoice::Kind kind, const char* name, double dialHz,
                  Sideband sideband = Sideband::kUpper) {
    InputChoice choice{kind, QString::fromUtf8(name)};
    choice.radio.dialHz = dialHz;
    choice.radio.sideband = sideband;
    return choice;
}

// The name has to match the text after --rtl-tcp= in the test below.
InputChoice rtlTcp(double dialHz, Sideband sideband = Sideband::kUpper) {
    return radio(InputChoice::Kind::kRtlTcp, "sdr.local:1234", dialHz, sideband);
}

// The name itself holds an equals sign, so the rows using it also need the parsers to split
// --sdr=driver=rtlsdr at the first one only.
InputChoice sdr(double dialHz) {
    return radio(InputChoice::Kind::kSdr, "driver=rtlsdr", dialHz);
}

// Changes its own copy and returns it, so a row can state one difference from a plain radio. The
// plain function pointer accepts only lambdas that capture nothing.
InputChoice with(InputChoice choice, void (*change)(RadioTuning&)) {
    change(choice.radio);
    return choice;
}

TEST(RadioOptions, BothProgramsTakeAndRefuseTheSameRadios) {
    const std::string server = "--rtl-tcp=sdr.local:1234";
    const std::string device = "--sdr=driver=rtlsdr";
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::optional<InputChoice> radio;  // nothing: refused
    } cases[] = {
        {"dial in Hz", {server, "--frequency=14230000"}, rtlTcp(14230000)},
        {"dial in MHz", {server, "--frequency=14.23M"}, rtlTcp(14230000)},
        {"dial in kHz, lower sideband",
         {server, "--frequency=14230k", "--mode=lsb"},
         rtlTcp(14230000, Sideband::kLower)},
        {"dial in GHz", {device, "--frequency=1.2G"}, sdr(1.2e9)},
        {"dial rounded to whole hertz", {server, "--frequency=7040.0004k"}, rtlTcp(7040000)},
        {"dial that rounds to 0 Hz", {server, "--frequency=0.4"}, std::nullopt},
        {"negative dial", {server, "--frequency=-7040k"}, std::nullopt},
        {"dial with a comma", {server, "--frequency=14,230k"}, std::nullopt},
        {"dial past what rtl_tcp carries", {server, "--frequency=5G"}, std::nullopt},
        {"dial a SoapySDR device may reach", {device, "--frequency=5G"}, sdr(5e9)},
        {"dial past any SoapySDR device", {device, "--frequency=10.5G"}, std::nullopt},
        {"radio without a dial", {server}, std::nullopt},
        {"empty server", {"--rtl-tcp=", "--frequency=14230k"}, std::nullopt},
        {"mode fm", {server, "--frequency=14230k", "--mode=fm"}, std::nullopt},
        {"mode in capitals", {server, "--frequency=14230k", "--mode=USB"}, std::nullopt},
        {"fixed gain",
         {server, "--frequency=14230k", "--gain=29.7"},
         with(rtlTcp(14230000), [](RadioTuning& t) { t.gainDb = 29.7; })},
        {"automatic gain in capitals",
         {server, "--frequency=14230k", "--gain=AUTO"},
         rtlTcp(14230000)},
        {"gain past 100 dB", {server, "--frequency=14230k", "--gain=150"}, std::nullopt},
        {"gain no number", {server, "--frequency=14230k", "--gain=loud"}, std::nullopt},
        {"crystal correction",
         {device, "--frequency=14230k", "--ppm=-3.5"},
         with(sdr(14230000), [](RadioTuning& t) { t.ppm = -3.5; })},
        {"crystal correction past 1000 ppm",
         {device, "--frequency=14230k", "--ppm=1001"},
         std::nullopt},
        {"antenna of a SoapySDR device",
         {device, "--frequency=14230k", "--antenna=RX"},
         with(sdr(14230000), [](RadioTuning& t) { t.antenna = QStringLiteral("RX"); })},
        {"antenna of an rtl_tcp server",
         {server, "--frequency=14230k", "--antenna=RX"},
         std::nullopt},
        {"direct sampling by number",
         {server, "--frequency=14230k", "--direct-sampling=2"},
         with(rtlTcp(14230000), [](RadioTuning& t) { t.directSampling = 2; })},
        {"direct sampling by word",
         {server, "--frequency=14230k", "--direct-sampling=i"},
         with(rtlTcp(14230000), [](RadioTuning& t) { t.directSampling = 1; })},
        {"direct sampling out of range",
         {server, "--frequency=14230k", "--direct-sampling=3"},
         std::nullopt},
        {"direct sampling on a SoapySDR device",
         {device, "--frequency=14230k", "--direct-sampling=1"},
         std::nullopt},
        {"direct sampling off on a SoapySDR device",
         {device, "--frequency=14230k", "--direct-sampling=0"},
         sdr(14230000)},
        {"tuning without a radio", {"--gain=20"}, std::nullopt},
    };
    // The checks are EXPECT and not ASSERT, so one failing row does not hide the ones after it.
    for (const auto& each : cases) {
        std::string cliWhy;
        std::string windowWhy;
        const std::optional<InputChoice> cli = throughCli(each.arguments, cliWhy);
        const std::optional<InputChoice> window = throughWindow(each.arguments, windowWhy);
        // Each program is compared with the table and not with the other, so a mistake that both
        // share still fails.
        EXPECT_EQ(cli, each.radio) << each.what << ": tarnview-cli says " << cliWhy;
        EXPECT_EQ(window, each.radio) << each.what << ": tarnview says " << windowWhy;
        // A refusal says why in both, not by silence.
        if (!each.radio) {
            // Nothing is also what a command line naming no radio gives, so the result alone does
            // not prove a refusal. Requiring both texts does: for --gain=20 without a radio, each
            // parser has to object instead of ignoring the option.
            EXPECT_FALSE(cliWhy.empty() || windowWhy.empty()) << each.what;
        }
    }
}

}  // namespace
}  // namespace tarnview
