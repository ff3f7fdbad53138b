// SPDX-License-Identifier: GPL-3.0-or-later
// decode: an audio file (or raw samples on stdin) through the receiver, to PNG frames, a
// packet trace and recordings.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_files/audio_file.h"
#include "audio_files/prefetching_reader.h"
#include "audio_files/raw_rate_converter.h"
#include "cli/commands.h"
#include "cli/image_io.h"
#include "cli/iq_options.h"
#include "cli/output_directory.h"
#include "cli/packet_trace.h"
#include "cli/progress_line.h"
#include "cli/rate_check.h"
#include "cli/receiver_settings.h"
#include "cli/standard_output.h"
#include "core/counted.h"
#include "engine/receiver.h"
#include "gallery/numbered_pictures.h"
#include "gallery/png_file.h"
#include "picture/recording_file.h"
#include "sources/iq_file_reader.h"
#include "storage/interruption.h"

namespace tarnview::cli {

namespace {

// The sound card hands the receiver blocks of this size; the decoder does the same.
constexpr std::size_t kBlockSamples = 1024;

struct DecodeOptions {
    std::string input;
    std::string pngDirectory;
    bool band = false;
    bool trace = false;
    std::string recordFile;
    std::string recordDirectory;
    RateOption rate;
    IqOptions iq;
    ReceiverSettings settings;
};

class DecodeOutputs : public PacketObserver {
  public:
    DecodeOutputs(const Receiver& receiver, const DecodeOptions& options)
        : receiver_(receiver), options_(options) {}

    void packetCompleted(const PacketReport& report) override {
        packets_ = report.packet;
        if (!error_.empty()) {
            return;
        }
        // The engine calls this inside its packet sequence; errors wait until it returns.
        try {
            if (options_.trace) {
                writeOutputLine(packetTraceLine(report));
            }
            if (!report.frameCompleted) {
                return;
            }
            frames_ += 1;
            if (options_.pngDirectory.empty()) {
                return;
            }
            const Canvas& picture = receiver_.pictureStage().picture();
            writePng(numberedPng(options_.pngDirectory, "frame", frames_), picture,
                     {0, kCopyFirstRow, kRecordWidth, kRecordHeight});
            if (options_.band) {
                writePng(numberedPng(options_.pngDirectory, "band", frames_), picture,
                         {0, kBandFirstRow, kBandColumns, kBandRows});
            }
            pictures_ += 1;
        } catch (const CommandError& error) {
            error_ = error.what();
        } catch (const PngWriteError& error) {
            error_ = error.what();
        }
    }

    const std::string& error() const { return error_; }
    std::int64_t packets() const { return packets_; }
    int frames() const { return frames_; }
    int pictures() const { return pictures_; }

  private:
    const Receiver& receiver_;
    const DecodeOptions& options_;
    std::string error_;
    std::int64_t packets_ = 0;
    int frames_ = 0;
    int pictures_ = 0;  // frames whose pictures were all written
};

int runDecode(const DecodeOptions& options) {
    if (options.trace) {
        requireStandardOutput("--trace");
        // A script following the trace gets each packet as it is decoded.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    }
    std::optional<AudioFileReader> reader;
    std::optional<PrefetchingReader> prefetching;
    std::optional<RawRateReader> converting;
    std::optional<IqFileReader> iq;
    std::optional<RateCheck> rateCheck;  // raw input, whose rate was given or assumed
    std::optional<int> likelyRate;
    bool rateWarned = false;
    std::function<std::size_t(std::span<std::int16_t>)> readBlock;
    std::optional<double> fileSeconds;
    if (options.iq.given()) {
        iq.emplace(options.iq.input, iqStreamSettings(options.iq));
        readBlock = [&iq](std::span<std::int16_t> out) { return iq->read(out); };
        fileSeconds = iq->fileSeconds();
    } else {
        const bool raw = options.input == kStandardInputName;
        if (options.rate.given && !raw) {
            throw CommandError("--rate " + std::to_string(options.rate.hz) +
                               ": only raw input on standard input ('-') needs a rate; " +
                               options.input + " says its own");
        }
        const int rate = rawInputRate(options.rate);
        reader.emplace(options.input);
        prefetching.emplace(*reader);
        if (raw) {
            rateCheck.emplace(rate);
        }
        const auto readRaw = [&](std::span<std::int16_t> out) {
            const std::size_t read = prefetching->read(out);
            if (rateCheck && !likelyRate) {
                likelyRate = rateCheck->take(out.first(read));
            }
            return read;
        };
        // Raw input at another rate is resampled here as a file of that rate would be.
        if (raw && rate != kOutputRate) {
            converting.emplace(readRaw, rate);
        }
        readBlock = [&, readRaw](std::span<std::int16_t> out) {
            return converting ? converting->read(out) : readRaw(out);
        };
        fileSeconds = reader->fileSeconds();
    }
    std::vector<std::int16_t> block(kBlockSamples);
    // The first block is read before any output is prepared: standard input shows only now
    // whether it holds anything, and an input that does not leaves nothing behind.
    std::size_t got = readBlock(block);
    std::optional<OutputDirectory> pictures;
    if (!options.pngDirectory.empty()) {
        pictures.emplace(options.pngDirectory);
        pictures->refuseEarlierPictures({"frame", "band"});
    }
    auto receiver = std::make_unique<Receiver>();
    applyReceiverSettings(*receiver, options.settings);
    DecodeOutputs outputs(*receiver, options);
    receiver->setObserver(&outputs);
    RunRecording recording(*receiver, options.recordFile, options.recordDirectory);
    ProgressLine progress(fileSeconds, options.trace);
    std::int64_t decoded = 0;
    // Told once, as soon as it is known, and the run goes on: the rate may be right after all.
    const auto warnOfRate = [&] {
        if (likelyRate && !rateWarned) {
            progress.clear();
            std::fprintf(stderr, "tarnview-cli: standard input: %s\n",
                         rateWarning(rateCheck->assumedRate(), *likelyRate).c_str());
            rateWarned = true;
        }
    };

    // A signal ends the run between blocks: the frame files written so far are whole, and the
    // recording is closed on whole records below.
    for (; got > 0 && !interruptionRequested(); got = readBlock(block)) {
        receiver->feedBlock(std::span<const std::int16_t>(block.data(), got));
        if (!outputs.error().empty()) {
            break;
        }
        decoded += static_cast<std::int64_t>(got);
        warnOfRate();
        progress.update(decoded);
    }
    progress.clear();
    if (rateCheck && !likelyRate && got == 0) {
        likelyRate = rateCheck->finish();
    }
    warnOfRate();
    Recorder& recorder = receiver->recorder();
    const int recorded = recording.stop();
    const std::string& input = options.iq.given() ? options.iq.input : options.input;
    const char* inputName = input == kStandardInputName ? "standard input" : input.c_str();
    std::string kept = counted(outputs.frames(), "frame", "frames");
    if (recording.active()) {
        kept += " (" + std::to_string(recorded) + " recorded in " + recorder.path() + ")";
    }
    if (interruptionRequested()) {
        // What is kept is whole, the trace too: it is written a line at a time.
        std::fflush(stdout);
        std::fprintf(stderr, "tarnview-cli: %s: %s after %s; kept %s\n", inputName,
                     interruptionText(), counted(outputs.packets(), "packet", "packets").c_str(),
                     kept.c_str());
        return interruptedExitStatus();
    }
    if (!outputs.error().empty()) {
        throw CommandError(outputs.error() +
                           (outputs.pictures() > 0
                                ? "; the " + counted(outputs.pictures(), "frame before it is kept",
                                                     "frames before it are kept")
                                : std::string()));
    }
    // A write that failed on the way or a close that failed just now.
    if (recorder.failures() > 0) {
        throw CommandError(std::string(recorder.label()));
    }
    finishStandardOutput();
    std::fprintf(stderr, "tarnview-cli: %s: %s, %s\n", inputName,
                 counted(outputs.packets(), "packet", "packets").c_str(), kept.c_str());
    // Damaged IQ is decoded as far as it goes, then told, and the run counts as bad input.
    if (iq && iq->endProblem()) {
        std::fprintf(stderr, "tarnview-cli: %s\n", iq->endProblem()->c_str());
        return kBadInputStatus;
    }
    return 0;
}

}  // namespace

Command addDecodeCommand(CLI::App& app) {
    auto options = std::make_shared<DecodeOptions>();
    CLI::App* decode = app.add_subcommand(
        "decode",
        "Decode NBTV audio like the receiver window does, fed in blocks of 1024 samples.");
    decode
        ->add_option("IN", options->input,
                     "Audio file libsndfile reads (WAV, FLAC, Ogg, ...) at any sample rate: all "
                     "channels are mixed down (their mean) and resampled to 8000 Hz with "
                     "libsoxr. '-' reads raw signed 16-bit little-endian mono samples from "
                     "standard input, at 8000 Hz or the rate --rate gives")
        ->check(nonEmptyName());
    decode
        ->add_option("--png", options->pngDirectory,
                     "Directory for frame-0001.png, ...: each completed frame's enlarged copy "
                     "(256 x 192)")
        ->check(nonEmptyName());
    decode->add_flag("--band", options->band,
                     "With --png, also band-0001.png, ...: the live band (257 x 96)");
    decode->add_flag("--trace", options->trace,
                     "One JSON object per completed packet on standard output");
    CLI::Option* record =
        decode
            ->add_option("--record", options->recordFile,
                         "Record every frame into this new .tv file (must not exist)")
            ->check(nonEmptyName());
    CLI::Option* recordDirectory =
        decode
            ->add_option("--record-dir", options->recordDirectory,
                         "Record into a new NBTV_MM-DD-YYYY_HHMMSS.tv file in this directory")
            ->check(nonEmptyName());
    record->excludes(recordDirectory);
    addReceiverSettingsOptions(*decode, options->settings);
    addRateOption(*decode, options->rate);
    addIqOptions(*decode, options->iq);
    return {decode, [options] {
                if (options->iq.given() && !options->input.empty()) {
                    throw CommandError("one input at a time: '" + options->input + "' and " +
                                       iqSourceWords(options->iq) + " were both given");
                }
                if (!options->iq.given() && options->input.empty()) {
                    throw CommandError("an input is needed: an audio file IN, or --iq FILE");
                }
                if (options->iq.given() && options->rate.given) {
                    throw CommandError("--rate " + std::to_string(options->rate.hz) +
                                       ": --rate is for raw audio; raw IQ takes --iq-rate");
                }
                return runDecode(*options);
            }};
}

}  // namespace tarnview::cli
