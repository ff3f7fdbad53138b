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

// Where decode's audio comes from: an audio file, raw audio on standard input (resampled from
// its rate as a file of that rate would be, and watched for a rate that looks wrong), or IQ.
class DecodeInput {
  public:
    explicit DecodeInput(const DecodeOptions& options) {
        if (options.iq.given()) {
            iq_.emplace(options.iq.input, iqStreamSettings(options.iq));
            fileSeconds_ = iq_->fileSeconds();
            return;
        }
        const bool raw = options.input == kStandardInputName;
        if (options.rate.given && !raw) {
            throw CommandError("--rate " + std::to_string(options.rate.hz) +
                               ": only raw input on standard input ('-') needs a rate; " +
                               options.input + " says its own");
        }
        const int rate = rawInputRate(options.rate);
        reader_.emplace(options.input);
        prefetching_.emplace(*reader_);
        fileSeconds_ = reader_->fileSeconds();
        if (raw) {
            rateCheck_.emplace(rate);
            if (rate != kOutputRate) {
                converting_.emplace([this](std::span<std::int16_t> out) { return readFile(out); },
                                    rate);
            }
        }
    }
    DecodeInput(const DecodeInput&) = delete;
    DecodeInput& operator=(const DecodeInput&) = delete;

    std::size_t read(std::span<std::int16_t> out) {
        return iq_ ? iq_->read(out) : converting_ ? converting_->read(out) : readFile(out);
    }

    // After the last block: raw input too short for the check is judged on what came.
    void ended() {
        if (rateCheck_ && !likelyRate_) {
            likelyRate_ = rateCheck_->finish();
        }
    }

    // Once known, and once only: the rate raw input most likely has, when its training never
    // agreed at the given or assumed one.
    std::optional<std::string> rateWarningOnce() {
        if (!likelyRate_ || rateWarned_) {
            return std::nullopt;
        }
        rateWarned_ = true;
        return rateWarning(rateCheck_->assumedRate(), *likelyRate_);
    }

    std::optional<double> fileSeconds() const { return fileSeconds_; }
    std::optional<std::string> endProblem() const { return iq_ ? iq_->endProblem() : std::nullopt; }

  private:
    std::size_t readFile(std::span<std::int16_t> out) {
        const std::size_t read = prefetching_->read(out);
        if (rateCheck_ && !likelyRate_) {
            likelyRate_ = rateCheck_->take(out.first(read));
        }
        return read;
    }

    std::optional<AudioFileReader> reader_;
    std::optional<PrefetchingReader> prefetching_;
    std::optional<RawRateReader> converting_;
    std::optional<IqFileReader> iq_;
    std::optional<RateCheck> rateCheck_;  // raw input, whose rate was given or assumed
    std::optional<int> likelyRate_;
    bool rateWarned_ = false;
    std::optional<double> fileSeconds_;
};

// The run's last line, or its failure; the exit status.
int endDecode(const DecodeOptions& options, const DecodeInput& input, DecodeOutputs& outputs,
              Receiver& receiver, RunRecording& recording) {
    Recorder& recorder = receiver.recorder();
    const int recorded = recording.stop();
    const std::string& name = options.iq.given() ? options.iq.input : options.input;
    const char* inputName = name == kStandardInputName ? "standard input" : name.c_str();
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
    if (const std::optional<std::string> problem = input.endProblem()) {
        std::fprintf(stderr, "tarnview-cli: %s\n", problem->c_str());
        return kBadInputStatus;
    }
    return 0;
}

int runDecode(const DecodeOptions& options) {
    if (options.trace) {
        requireStandardOutput("--trace");
        // A script following the trace gets each packet as it is decoded.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    }
    DecodeInput input(options);
    std::vector<std::int16_t> block(kBlockSamples);
    // The first block is read before any output is prepared: standard input shows only now
    // whether it holds anything, and an input that does not leaves nothing behind.
    std::size_t got = input.read(block);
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
    ProgressLine progress(input.fileSeconds(), options.trace);
    std::int64_t decoded = 0;
    // Told as soon as it is known, and the run goes on: the rate may be right after all.
    const auto warnOfRate = [&] {
        if (const std::optional<std::string> warning = input.rateWarningOnce()) {
            progress.clear();
            std::fprintf(stderr, "tarnview-cli: standard input: %s\n", warning->c_str());
        }
    };

    // A signal ends the run between blocks: the frame files written so far are whole, and the
    // recording is closed on whole records at the end.
    for (; got > 0 && !interruptionRequested(); got = input.read(block)) {
        receiver->feedBlock(std::span<const std::int16_t>(block.data(), got));
        if (!outputs.error().empty()) {
            break;
        }
        decoded += static_cast<std::int64_t>(got);
        warnOfRate();
        progress.update(decoded);
    }
    progress.clear();
    if (got == 0) {
        input.ended();
    }
    warnOfRate();
    return endDecode(options, input, outputs, *receiver, recording);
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
