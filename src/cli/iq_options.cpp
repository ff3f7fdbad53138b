// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/iq_options.h"

#include <cmath>

#include "cli/commands.h"
#include "cli/number_options.h"
#include "sources/iq_file_reader.h"
#include "sources/iq_stream_source.h"
#include "sources/paced_source.h"

namespace tarnview::cli {

namespace {

// Turns the radio options of the command line into stream settings and a source to play.
// addIqOptions registers --iq and passes that option on, so the tuning options can require it;
// parsed values land in the caller's IqOptions, which must outlive the parse because the callbacks
// refer to it. Afterwards iqStreamSettings merges in the mode, and makeIqSource builds a
// standard-input stream or a paced file reader, with a description and a function that tells how
// it ended.
std::string streamWords(const IqByteStream& stream) {
    return std::string(stream.isWav() ? "WAV " : "") + std::string(iqFormatName(stream.format())) +
           " IQ at " + std::to_string(std::llround(stream.rate())) + " samples a second";
}

}  // namespace

void addIqOptions(CLI::App& command, IqOptions& options) {
    CLI::Option* iq =
        command
            .add_option("--iq", options.input,
                        "Complex samples from a radio instead of audio: a raw file of "
                        "interleaved I and Q ('-' for standard input, as rtl_sdr - writes it) "
                        "or a two-channel WAV file of IQ, whose header gives rate and format")
            ->check(nonEmptyName());
    addIqStreamOptions(command, options, *iq);
}

void addIqStreamOptions(CLI::App& command, IqOptions& options, CLI::Option& iq) {
    // CLI11 runs the membership check before the function, so parseIqFormat gets one of the four
    // names. Without the option the format stays unset, and the default is chosen later.
    command
        .add_option_function<std::string>(
            "--iq-format",
            [&options](const std::string& text) { options.settings.format = parseIqFormat(text); },
            "Raw IQ's sample layout: cu8 (unsigned bytes, as rtl_sdr writes), cs8, cs16 "
            "(little-endian) or cf32 (little-endian floats); default cu8")
        ->check(CLI::IsMember({"cu8", "cs8", "cs16", "cf32"}))
        ->type_name("FORMAT")
        ->needs(&iq);
    // The rate stays unset when the option is absent; makeIqSource relies on that to tell raw
    // input from WAV.
    addWholeNumberOption(
        command, "--iq-rate",
        [&options](long long hz) { options.settings.rate = static_cast<double>(hz); },
        {8000, 20000000, "samples a second"},
        "Raw IQ's sample rate in complex samples a second (required for raw IQ)")
        ->needs(&iq);
    addDecimalOption(command, "--offset", options.settings.offsetHz, {-10.0e6, 10.0e6, "hertz"},
                     "The dial frequency of the transmission relative to the IQ centre "
                     "frequency")
        ->needs(&iq);
    command
        .add_option("--mode", options.mode,
                    "The transmission's mode: usb (upper sideband, the default), lsb (lower) or am")
        ->check(CLI::IsMember({"usb", "lsb", "am"}))
        ->needs(&iq);
}

IqStreamSettings iqStreamSettings(const IqOptions& options) {
    IqStreamSettings settings = options.settings;
    // The mode is applied to a copy, so `options.settings` itself never carries it: build a stream
    // from this result, not from the options. No value from parseSideband means upper sideband.
    settings.sideband = parseSideband(options.mode).value_or(Sideband::kUpper);
    return settings;
}

std::string iqSourceWords(const IqOptions& options) {
    return options.input == "-" ? "--iq '-' (standard input)" : "--iq '" + options.input + "'";
}

IqSource makeIqSource(const IqOptions& options) {
    IqSource made;
    if (options.input == "-") {
        auto source = std::make_unique<IqStreamSource>(iqStreamSettings(options));
        // The caller keeps the source as long as it asks about its end.
        made.endProblem = [stream = source.get()]() -> std::optional<std::string> {
            if (const std::optional<std::string> problem = stream->endProblem()) {
                return "standard input: " + *problem;
            }
            return std::nullopt;
        };
        // The raw pointer above had to be taken before this move; the object itself stays where it
        // is, so the pointer remains good.
        made.source = std::move(source);
        const IqStreamSettings& settings = options.settings;
        // Worded from the options alone: a given rate means raw samples, cu8 unless a format was
        // named, and no rate means a WAV header supplies it.
        made.description =
            settings.rate
                ? "standard input, raw " +
                      std::string(iqFormatName(settings.format.value_or(IqFormat::kCu8))) +
                      " IQ at " + std::to_string(std::llround(*settings.rate)) + " samples a second"
                : "standard input, WAV IQ";
        return made;
    }
    // Shared by the two functions below, so endProblem can still be asked after the source is
    // gone, unlike in the standard-input case.
    auto reader = std::make_shared<IqFileReader>(options.input, iqStreamSettings(options));
    made.description = options.input + " (" + streamWords(reader->stream()) + ") at real-time pace";
    made.endProblem = [reader] { return reader->endProblem(); };
    made.source = std::make_unique<PacedSource>(
        [reader](std::span<std::int16_t> out) { return reader->read(out); });
    return made;
}

}  // namespace tarnview::cli
