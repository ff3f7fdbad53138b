// decode: an audio file (or raw samples on stdin) through the receiver, to PNG frames, a
// packet trace and recordings.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/image_io.h"
#include "cli/output_directory.h"
#include "cli/packet_trace.h"
#include "cli/standard_output.h"
#include "engine/controls.h"
#include "engine/receiver.h"
#include "gallery/png_file.h"
#include "input/files/audio_file.h"
#include "input/files/interruption.h"
#include "input/files/prefetching_reader.h"
#include "picture/recording_file.h"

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
    int clockErrorSlider = kClockErrorSliderStart;
    int carrierTuneSlider = kCarrierTuneSliderStart;
    int saturationSlider = kSaturationSliderStart;
    bool equaliser = false;
    bool colourOff = false;
    bool correlatorOff = false;
    bool negativeModulationOff = false;
    HandsFreeSettings handsFree;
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

// The same arithmetic as the window's controls; the clock slider goes first because the
// carrier tuning takes the clock correction of the moment into account.
void applySettings(ReceiverState& state, const DecodeOptions& options) {
    applyClockErrorSlider(state, options.clockErrorSlider);
    applyCarrierTuneSlider(state, options.carrierTuneSlider);
    applySaturationSlider(state, options.saturationSlider);
    if (options.equaliser) {
        toggleEqualiser(state);
    }
    if (options.colourOff) {
        toggleColour(state);
    }
    if (options.correlatorOff) {
        toggleCorrelator(state);
    }
    if (options.negativeModulationOff) {
        toggleNegativeModulation(state);
    }
}

// The recording of this run. It is closed however the run ends, and a file that got no whole
// record is removed again: an empty file would only make the same command fail with "File
// exists" next time.
class RunRecording {
  public:
    RunRecording(Receiver& receiver, const DecodeOptions& options) : receiver_(receiver) {
        Recorder& recorder = receiver.recorder();
        if (!options.recordFile.empty()) {
            recorder.setFixedPath(options.recordFile);
        } else if (!options.recordDirectory.empty()) {
            directory_.emplace(options.recordDirectory);
            recorder.setDirectory(options.recordDirectory);
        } else {
            return;
        }
        recorder.startRecording(receiver.state());
        if (!receiver.state().recordingOn) {
            throw CommandError(std::string(recorder.label()));
        }
        started_ = true;
    }
    ~RunRecording() { stop(); }
    RunRecording(const RunRecording&) = delete;
    RunRecording& operator=(const RunRecording&) = delete;

    // Closes the file; returns the frames it keeps.
    int stop() {
        if (!started_) {
            return 0;
        }
        started_ = false;
        Recorder& recorder = receiver_.recorder();
        recorder.stopRecording(receiver_.state());
        framesKept_ = receiver_.state().framesSaved;
        if (framesKept_ == 0) {
            ::unlink(recorder.path().c_str());
        }
        return framesKept_;
    }

    bool active() const { return started_ || framesKept_ > 0; }
    int framesKept() const { return framesKept_; }

  private:
    Receiver& receiver_;
    std::optional<OutputDirectory> directory_;
    bool started_ = false;
    int framesKept_ = 0;
};

int runDecode(const DecodeOptions& options) {
    if (options.trace) {
        requireStandardOutput("--trace");
        // A script following the trace gets each packet as it is decoded.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
    }
    AudioFileReader reader(options.input);
    PrefetchingReader prefetching(reader);
    std::vector<std::int16_t> block(kBlockSamples);
    // The first block is read before any output is prepared: standard input shows only now
    // whether it holds anything, and an input that does not leaves nothing behind.
    std::size_t got = prefetching.read(block);
    std::optional<OutputDirectory> pictures;
    if (!options.pngDirectory.empty()) {
        pictures.emplace(options.pngDirectory);
        pictures->refuseEarlierPictures({"frame", "band"});
    }
    auto receiver = std::make_unique<Receiver>();
    applySettings(receiver->state(), options);
    receiver->handsFree().setSettings(options.handsFree);
    DecodeOutputs outputs(*receiver, options);
    receiver->setObserver(&outputs);
    RunRecording recording(*receiver, options);

    // A signal ends the run between blocks: the frame files written so far are whole, and the
    // recording is closed on whole records below.
    for (; got > 0 && !interruptionRequested(); got = prefetching.read(block)) {
        receiver->feedBlock(std::span<const std::int16_t>(block.data(), got));
        if (!outputs.error().empty()) {
            break;
        }
    }
    Recorder& recorder = receiver->recorder();
    const int recorded = recording.stop();
    const char* inputName =
        options.input == kStandardInputName ? "standard input" : options.input.c_str();
    std::string kept = std::to_string(outputs.frames()) + " frames";
    if (recording.active()) {
        kept += " (" + std::to_string(recorded) + " recorded in " + recorder.path() + ")";
    }
    if (interruptionRequested()) {
        // What is kept is whole, the trace too: it is written a line at a time.
        std::fflush(stdout);
        std::fprintf(stderr, "tarnview-cli: %s: %s after %lld packets; kept %s\n", inputName,
                     interruptionText(), static_cast<long long>(outputs.packets()), kept.c_str());
        return interruptedExitStatus();
    }
    if (!outputs.error().empty()) {
        throw CommandError(outputs.error() + (outputs.pictures() > 0
                                                  ? "; the " + std::to_string(outputs.pictures()) +
                                                        " frames before it are kept"
                                                  : std::string()));
    }
    // A write that failed on the way or a close that failed just now.
    if (recorder.failures() > 0) {
        throw CommandError(std::string(recorder.label()));
    }
    finishStandardOutput();
    std::fprintf(stderr, "tarnview-cli: %s: %lld packets, %s\n", inputName,
                 static_cast<long long>(outputs.packets()), kept.c_str());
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
                     "libsoxr. '-' reads raw signed 16-bit little-endian mono 8000 Hz samples "
                     "from standard input")
        ->required()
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
    decode
        ->add_option("--clock-error-slider", options->clockErrorSlider,
                     "Clock error slider position: correction (2000 - P) / 400000")
        ->check(CLI::Range(0, kClockErrorSliderMax))
        ->capture_default_str();
    decode
        ->add_option("--carrier-tune-slider", options->carrierTuneSlider,
                     "Carrier tune slider position: carrier 1500 + (P - 10) x 22.87 Hz")
        ->check(CLI::Range(0, kCarrierTuneSliderMax))
        ->capture_default_str();
    decode
        ->add_option("--saturation-slider", options->saturationSlider,
                     "Colour saturation slider position: saturation P / 10")
        ->check(CLI::Range(0, kSaturationSliderMax))
        ->capture_default_str();
    decode->add_flag("--equaliser", options->equaliser,
                     "Decode the picture from the equaliser output");
    decode->add_flag("--colour-off", options->colourOff, "Decode luminance only");
    decode->add_flag("--correlator-off", options->correlatorOff,
                     "Hold the last trusted packet alignment instead of searching");
    decode->add_flag("--negative-modulation-off", options->negativeModulationOff,
                     "Invert the video polarity");
    decode->add_flag_callback(
        "--auto", [options] { options->handsFree = HandsFreeSettings::all(); },
        "Hands-free: find the carrier, follow the sender's clock and align the frame");
    decode->add_flag("--auto-carrier", options->handsFree.carrier,
                     "Hands-free carrier search within ±230 Hz");
    decode->add_flag("--auto-clock", options->handsFree.clock,
                     "Hands-free clock tracking within ±0.5 %");
    decode->add_flag("--auto-frame", options->handsFree.frame,
                     "Hands-free frame alignment from the picture");
    return {decode, [options] { return runDecode(*options); }};
}

}  // namespace tarnview::cli
