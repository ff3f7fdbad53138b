// decode: an audio file (or raw samples on stdin) through the receiver, to PNG frames, a
// packet trace and recordings.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/image_io.h"
#include "cli/output_directory.h"
#include "cli/packet_trace.h"
#include "engine/controls.h"
#include "engine/receiver.h"
#include "input/files/audio_file.h"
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
        if (options_.trace) {
            const std::string line = packetTraceLine(report);
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        }
        if (!report.frameCompleted) {
            return;
        }
        frames_ += 1;
        if (options_.pngDirectory.empty() || !error_.empty()) {
            return;
        }
        // The engine calls this inside its packet sequence; errors wait until it returns.
        try {
            const Canvas& picture = receiver_.pictureStage().picture();
            savePngBlock(numberedPng(options_.pngDirectory, "frame", frames_), picture, 0,
                         kCopyFirstRow, kRecordWidth, kRecordHeight);
            if (options_.band) {
                savePngBlock(numberedPng(options_.pngDirectory, "band", frames_), picture, 0,
                             kBandFirstRow, kBandColumns, kBandRows);
            }
        } catch (const CommandError& error) {
            error_ = error.what();
        }
    }

    const std::string& error() const { return error_; }
    std::int64_t packets() const { return packets_; }
    int frames() const { return frames_; }

  private:
    const Receiver& receiver_;
    const DecodeOptions& options_;
    std::string error_;
    std::int64_t packets_ = 0;
    int frames_ = 0;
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

void startRecording(Receiver& receiver, const DecodeOptions& options) {
    Recorder& recorder = receiver.recorder();
    if (!options.recordFile.empty()) {
        recorder.setFixedPath(options.recordFile);
    } else if (!options.recordDirectory.empty()) {
        prepareOutputDirectory(options.recordDirectory);
        recorder.setDirectory(options.recordDirectory);
    } else {
        return;
    }
    recorder.startRecording(receiver.state());
    if (!receiver.state().recordingOn) {
        throw CommandError(std::string(recorder.label()));
    }
}

int runDecode(const DecodeOptions& options) {
    AudioFileReader reader(options.input);
    if (!options.pngDirectory.empty()) {
        prepareOutputDirectory(options.pngDirectory);
    }
    auto receiver = std::make_unique<Receiver>();
    applySettings(receiver->state(), options);
    receiver->handsFree().setSettings(options.handsFree);
    DecodeOutputs outputs(*receiver, options);
    receiver->setObserver(&outputs);
    startRecording(*receiver, options);

    PrefetchingReader prefetching(reader);
    std::vector<std::int16_t> block(kBlockSamples);
    for (std::size_t got = prefetching.read(block); got > 0; got = prefetching.read(block)) {
        receiver->feedBlock(std::span<const std::int16_t>(block.data(), got));
        if (!outputs.error().empty()) {
            break;
        }
    }
    std::fflush(stdout);
    Recorder& recorder = receiver->recorder();
    recorder.stopRecording(receiver->state());
    if (!outputs.error().empty()) {
        throw CommandError(outputs.error());
    }
    // A write that failed on the way or a close that failed just now.
    if (recorder.failures() > 0) {
        throw CommandError(std::string(recorder.label()));
    }
    std::fprintf(stderr, "tarnview-cli: %s: %lld packets, %d frames\n",
                 options.input == kStandardInputName ? "standard input" : options.input.c_str(),
                 static_cast<long long>(outputs.packets()), outputs.frames());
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
        ->required();
    decode->add_option("--png", options->pngDirectory,
                       "Directory for frame-0001.png, ...: each completed frame's enlarged copy "
                       "(256 x 192)");
    decode->add_flag("--band", options->band,
                     "With --png, also band-0001.png, ...: the live band (257 x 96)");
    decode->add_flag("--trace", options->trace,
                     "One JSON object per completed packet on standard output");
    CLI::Option* record =
        decode->add_option("--record", options->recordFile,
                           "Record every frame into this new .tv file (must not exist)");
    CLI::Option* recordDirectory =
        decode->add_option("--record-dir", options->recordDirectory,
                           "Record into a new NBTV_MM-DD-YYYY_HHMMSS.tv file in this directory");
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
