// simulate: runs an audio file through the channel simulator.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "input/files/audio_file.h"
#include "input/files/interruption.h"
#include "transmit/channel.h"

namespace tarnview::cli {

namespace {

struct SimulateOptions {
    std::string input;
    std::string output;
    ChannelSettings channel;
    std::string echo;
    std::string silence;
};

// "A:B" with A a whole number and B any number; false when the text is not of that form.
template <typename First, typename Second>
bool parsePair(const std::string& text, First& first, Second& second) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    return CLI::detail::lexical_cast(text.substr(0, colon), first) &&
           CLI::detail::lexical_cast(text.substr(colon + 1), second);
}

// Decimal digits only, at most 2^64 - 1.
bool parseSeed(const std::string& text, std::uint64_t& seed) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    seed = value;
    return true;
}

int runSimulate(SimulateOptions options) {
    if (!options.echo.empty() &&
        !parsePair(options.echo, options.channel.echoDelay, options.channel.echoGain)) {
        throw CommandError("--echo: expected DELAY:GAIN such as 3:0.4, not " + options.echo);
    }
    if (!options.silence.empty() &&
        !parsePair(options.silence, options.channel.silenceStart, options.channel.silenceLength)) {
        throw CommandError("--silence: expected START:LENGTH in samples such as 80000:4000, not " +
                           options.silence);
    }
    try {
        validateChannelSettings(options.channel);
    } catch (const std::invalid_argument& error) {
        throw CommandError(std::string("simulate: ") + error.what());
    }
    // The whole signal is held: the noise level follows from the power of all of it.
    const std::vector<std::int16_t> input = readWholeAudioFile(options.input);
    throwIfInterrupted();
    const std::vector<std::int16_t> output = simulateChannel(input, options.channel);
    WavWriter writer(options.output);
    constexpr std::size_t kChunk = 8192;
    for (std::size_t start = 0; start < output.size(); start += kChunk) {
        throwIfInterrupted();
        writer.write(std::span(output).subspan(start, std::min(kChunk, output.size() - start)));
    }
    writer.commit();
    return 0;
}

}  // namespace

Command addSimulateCommand(CLI::App& app) {
    auto options = std::make_shared<SimulateOptions>();
    CLI::App* simulate = app.add_subcommand(
        "simulate",
        "Apply channel impairments to an audio file, in this order: clock, echo, carrier "
        "offset, noise, gain with clipping, silence. Writes 16-bit mono 8000 Hz WAV.");
    simulate->add_option("IN", options->input, "Audio file (read like decode's IN)")
        ->required()
        ->check(nonEmptyName());
    simulate->add_option("-o,--output", options->output, "WAV file to write")
        ->required()
        ->check(nonEmptyName());
    simulate->add_option_function<double>(
        "--snr", [options](double snr) { options->channel.snrDb = snr; },
        "Signal over white-noise power in dB over the whole 0..4000 Hz band");
    simulate
        ->add_option("--offset", options->channel.carrierOffsetHz,
                     "Carrier offset in Hz (every frequency moves by this much)")
        ->check(CLI::Range(-1000.0, 1000.0));
    simulate
        ->add_option("--clock", options->channel.clockRatio,
                     "Sample-clock error as a duration ratio; above 1 stretches the signal. "
                     "Decode with --clock-error-slider 2000 - 400000 (ratio - 1)")
        ->check(CLI::Range(0.9, 1.1));
    simulate->add_option("--echo", options->echo,
                         "Echo as DELAY:GAIN, delay in samples, gain relative to the direct path");
    simulate->add_option("--gain", options->channel.gain, "Gain applied before clipping to 16 bits")
        ->check(CLI::Range(0.0, 1000.0));
    simulate->add_option("--silence", options->silence,
                         "A burst of silence as START:LENGTH in output samples");
    // Read as text: a number parser would quietly wrap -1 or clamp 2^64 to the same seed.
    simulate
        ->add_option_function<std::string>(
            "--seed",
            [options](const std::string& text) {
                if (!parseSeed(text, options->channel.seed)) {
                    throw CLI::ValidationError(
                        "--seed", "expected a whole number 0..18446744073709551615, not " + text);
                }
            },
            "Seed of the noise generator, a whole number 0..18446744073709551615")
        ->default_str("1");
    return {simulate, [options] { return runSimulate(*options); }};
}

}  // namespace tarnview::cli
