// simulate: runs an audio file through the channel simulator.
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "input/files/audio_file.h"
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
    writeWavFile(options.output, simulateChannel(input, options.channel));
    return 0;
}

}  // namespace

Command addSimulateCommand(CLI::App& app) {
    auto options = std::make_shared<SimulateOptions>();
    CLI::App* simulate = app.add_subcommand(
        "simulate",
        "Apply channel impairments to an audio file, in this order: clock, echo, carrier "
        "offset, noise, gain with clipping, silence. Writes 16-bit mono 8000 Hz WAV.");
    simulate->add_option("IN", options->input, "Audio file (read like decode's IN)")->required();
    simulate->add_option("-o,--output", options->output, "WAV file to write")->required();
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
    simulate->add_option("--seed", options->channel.seed, "Seed of the noise generator")
        ->capture_default_str();
    return {simulate, [options] { return runSimulate(*options); }};
}

}  // namespace tarnview::cli
