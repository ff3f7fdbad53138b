// SPDX-License-Identifier: GPL-3.0-or-later
// simulate: runs an audio file through the channel simulator.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_files/audio_file.h"
#include "cli/commands.h"
#include "cli/number_options.h"
#include "storage/interruption.h"
#include "transmit/channel.h"

namespace tarnview::cli {

namespace {

// Runs an audio file through the channel model chunk by chunk and writes the result as a WAV file.
// Parsing fills SimulateOptions, with echo and silence kept as text until runSimulate splits them;
// runSimulate then checks the settings, opens the files, calls simulateStream and commits the
// output last. With a signal-to-noise ratio the input takes two passes, the first measuring its
// power and copying it to a Spool that the second reads back. Failures travel as CommandError, and
// an interruption is checked for between chunks.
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
    // Splits at the first colon, so "3:0.4" gives 3 and 0.4, while "3:0:4" fails because "0:4" is
    // not a number.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    // When the second half fails, the first may already have been stored; the callers throw in
    // that case, so the half-set pair is not used.
    return CLI::detail::lexical_cast(text.substr(0, colon), first) &&
           CLI::detail::lexical_cast(text.substr(colon + 1), second);
}

// Decimal digits only, at most 2^64 - 1.
bool parseSeed(const std::string& text, std::uint64_t& seed) {
    // 2^64 - 1 has 20 digits, so longer text is refused at once, leading zeros included.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap silently. With
        // 1844674407370955161 read so far, a digit 5 passes and gives exactly 2^64 - 1, while a
        // digit 6 lowers the bound to ...160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    // Written on success only, so a refused text leaves the caller's seed as it was.
    seed = value;
    return true;
}

// Samples per read, 16 KiB of 16-bit values. It also bounds the work done between two checks for
// an interruption.
constexpr std::size_t kChunkSamples = 8192;

// Where the input waits for the second pass when noise is added: the noise level needs the
// power of the whole signal first. A file of its own, never named, so nothing is left behind
// however the program ends; standard input can be read only once, and a resampled file would
// be resampled twice.
class Spool {
  public:
    Spool() : file_(std::tmpfile()) {
        // Throwing from the constructor means the destructor does not run, so fclose never sees a
        // null pointer.
        if (file_ == nullptr) {
            throw CommandError(std::string("cannot create a temporary file (") +
                               std::strerror(errno) + ")");
        }
    }
    ~Spool() { std::fclose(file_); }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void write(std::span<const std::int16_t> samples) {
        if (std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file_) !=
            samples.size()) {
            throw CommandError(std::string("cannot write the temporary file (") +
                               std::strerror(errno) + ")");
        }
    }
    void rewind() {
        // The flush brings out write errors still hidden in the buffer before the second pass
        // relies on the data. The seek is also what C requires between writing and reading the
        // same stream.
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
            throw CommandError(std::string("cannot write the temporary file (") +
                               std::strerror(errno) + ")");
        }
    }
    std::size_t read(std::span<std::int16_t> samples) {
        const std::size_t got =
            std::fread(samples.data(), sizeof(std::int16_t), samples.size(), file_);
        // A short read means either the end of the file or an error, and ferror tells them apart.
        // At the end the count drops to 0, which stops the loop in simulateStream.
        if (got < samples.size() && std::ferror(file_) != 0) {
            throw CommandError(std::string("cannot read the temporary file (") +
                               std::strerror(errno) + ")");
        }
        return got;
    }

  private:
    std::FILE* file_;
};

// One pass or two, a chunk at a time: memory does not grow with the input's length.
void simulateStream(const SimulateOptions& options, AudioFileReader& reader, WavWriter& writer) {
    std::vector<std::int16_t> chunk(kChunkSamples);
    std::vector<std::int16_t> output;
    // A clock ratio above 1 stretches the signal, so a chunk can give more samples than it took;
    // room for 16384 avoids regrowth up to that size.
    output.reserve(2 * kChunkSamples);
    std::optional<Spool> spool;
    double meanPower = 0.0;
    if (options.channel.snrDb.has_value()) {
        spool.emplace();
        ChannelPowerMeter meter(options.channel);
        for (std::size_t got = reader.read(chunk); got > 0; got = reader.read(chunk)) {
            throwIfInterrupted();
            // Only the first `got` samples belong to this read; the rest of the chunk is left over
            // from earlier ones.
            const std::span<const std::int16_t> samples(chunk.data(), got);
            spool->write(samples);
            meter.push(samples);
        }
        // Catches an interruption that arrived during the final read, after the loop's own last
        // check.
        throwIfInterrupted();
        meanPower = meter.finish();
        spool->rewind();
    }
    ChannelStream channel(options.channel, meanPower);
    // Once the first pass has run, the reader is used up and the samples come from the spool;
    // without noise the reader is still untouched.
    auto next = [&] { return spool ? spool->read(chunk) : reader.read(chunk); };
    for (std::size_t got = next(); got > 0; got = next()) {
        throwIfInterrupted();
        // Clearing keeps the capacity, so the same memory serves every chunk.
        output.clear();
        channel.push(std::span<const std::int16_t>(chunk.data(), got), output);
        writer.write(output);
    }
    throwIfInterrupted();
    output.clear();
    // Has to follow the last push, and also runs when the input held no samples at all.
    channel.finish(output);
    writer.write(output);
}

// Takes the options by value, so the numbers split from the texts go into its own copy.
int runSimulate(SimulateOptions options) {
    if (!options.echo.empty() &&
        !parsePair(options.echo, options.channel.echoDelay, options.channel.echoGain)) {
        throw CommandError(
            optionValueError("--echo", options.echo, "not DELAY:GAIN such as 3:0.4"));
    }
    if (!options.silence.empty() &&
        !parsePair(options.silence, options.channel.silenceStart, options.channel.silenceLength)) {
        throw CommandError(optionValueError("--silence", options.silence,
                                            "not START:LENGTH in samples such as 80000:4000"));
    }
    // Comes after the pairs are split, so echo and silence are validated too, and before a file is
    // opened.
    try {
        validateChannelSettings(options.channel);
    } catch (const std::invalid_argument& error) {
        throw CommandError(std::string("simulate: ") + error.what());
    }
    // The reader comes first, so an input that cannot be opened ends the run before the writer
    // exists.
    AudioFileReader reader(options.input);
    WavWriter writer(options.output);
    try {
        simulateStream(options, reader, writer);
    } catch (const std::overflow_error& error) {
        throw CommandError(std::string("simulate: ") + error.what());
    }
    // Reached only when the whole stream was written; an error or interruption leaves by exception
    // and skips the commit.
    writer.commit();
    return 0;
}

}  // namespace

Command addSimulateCommand(CLI::App& app) {
    // Parsing happens after this function has returned, so the callbacks and the command's closure
    // share ownership of the options.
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
    // Set through a callback because the mere presence of a value in snrDb selects the two-pass
    // run with noise; the limits admit every finite number.
    addDecimalOption(
        *simulate, "--snr", [options](double snr) { options->channel.snrDb = snr; },
        {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max(), "dB"},
        "Signal over white-noise power in dB over the whole 0..4000 Hz band");
    addDecimalOption(*simulate, "--offset", options->channel.carrierOffsetHz,
                     {-1000.0, 1000.0, "hertz"},
                     "Carrier offset in Hz (every frequency moves by this much)");
    // For example, a ratio of 1.001 is undone by slider position 2000 - 400 = 1600.
    addDecimalOption(*simulate, "--clock", options->channel.clockRatio, {0.9, 1.1, ""},
                     "Sample-clock error as a duration ratio; above 1 stretches the signal. "
                     "Decode with --clock-error-slider 2000 - 400000 (ratio - 1)");
    simulate->add_option("--echo", options->echo,
                         "Echo as DELAY:GAIN, delay in samples, gain relative to the direct path");
    addDecimalOption(*simulate, "--gain", options->channel.gain, {0.0, 1000.0, ""},
                     "Gain applied before clipping to 16 bits");
    simulate->add_option("--silence", options->silence,
                         "A burst of silence as START:LENGTH in output samples");
    // Read as text: a number parser would quietly wrap -1 or clamp 2^64 to the same seed.
    simulate
        ->add_option_function<std::string>(
            "--seed",
            [options](const std::string& text) {
                if (!parseSeed(text, options->channel.seed)) {
                    throw CLI::ValidationError(optionValueError(
                        "--seed", text, "not a whole number from 0 to 18446744073709551615"));
                }
            },
            "Seed of the noise generator, a whole number 0..18446744073709551615")
        ->default_str("1");
    // The options are copied when the command runs, not here, where they still hold their
    // defaults.
    return {simulate, [options] { return runSimulate(*options); }};
}

}  // namespace tarnview::cli
