// receive: live reception without a display, until SIGINT or SIGTERM. Audio from the sound
// server, UDP datagrams, standard input or a file played at real-time pace goes through the
// receiver as the window's would; each completed frame gets a status line, a picture in the
// gallery, a run of the on-frame program and a record.
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "cli/receiver_settings.h"
#include "cli/stream_source.h"
#include "engine/receiver.h"
#include "gallery/frame_hook.h"
#include "gallery/frame_tally.h"
#include "gallery/station_gallery.h"
#include "input/capture/paced_source.h"
#include "input/capture/sound_server.h"
#include "input/capture/udp_source.h"
#include "input/files/audio_file.h"
#include "input/files/interruption.h"

namespace tarnview::cli {

namespace {

// How often the loop looks for a signal, an input that ended and the recorder's failures.
constexpr int kTickMilliseconds = 50;

struct ReceiveOptions {
    std::string standardInput;  // "-" or nothing
    std::string inputFile;
    std::string device;
    std::string udp;
    RateOption rate;
    ReceiverSettings settings;
    std::string recordDirectory;
    std::string galleryDirectory;
    int keep = 0;  // 0: every picture
    std::string onFrame;
    bool quiet = false;
};

void logLine(const std::string& text) {
    std::fprintf(stderr, "tarnview-cli: receive: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string statusLine(std::int64_t frame, const FrameFacts& facts) {
    char text[192];
    std::snprintf(text, sizeof text,
                  "%s frame %lld: carrier %.2f Hz, clock correction %+.2f ppm, agreement %.1f %%",
                  isoUtc(facts.time).c_str(), static_cast<long long>(frame), facts.carrierHz,
                  static_cast<double>(facts.clockCorrection) * 1e6, facts.meanAgreement);
    return text;
}

// What happens to every completed packet and frame of the run: the status line, the gallery
// and the on-frame program. A picture that cannot be saved is logged and reception goes on.
class StationOutputs : public PacketObserver {
  public:
    StationOutputs(const ReceiveOptions& options, const Receiver& receiver, StationGallery* gallery,
                   FrameHook* hook)
        : options_(options), receiver_(receiver), gallery_(gallery), hook_(hook) {}

    void packetCompleted(const PacketReport& report) override {
        packets_ = report.packet;
        if (!tally_.add(report, WallClock::now())) {
            return;
        }
        frames_ += 1;
        const FrameFacts& facts = tally_.completed();
        if (!options_.quiet) {
            logLine(statusLine(frames_, facts));
        }
        if (gallery_ == nullptr) {
            return;
        }
        try {
            const std::string picture =
                gallery_->addFrame(receiver_.pictureStage().picture(), facts);
            if (hook_ != nullptr) {
                hook_->run(picture);
            }
        } catch (const std::exception& error) {
            logLine(error.what());
        }
    }

    std::int64_t packets() const { return packets_; }
    std::int64_t frames() const { return frames_; }

  private:
    const ReceiveOptions& options_;
    const Receiver& receiver_;
    StationGallery* gallery_;
    FrameHook* hook_;
    FrameTally tally_;
    std::int64_t packets_ = 0;
    std::int64_t frames_ = 0;
};

// The source the options name, not started yet, and what it listens to in words.
struct ChosenSource {
    std::unique_ptr<SampleSource> source;
    std::string description;
    PacedSource* paced = nullptr;               // a file: ends with the file
    StandardInputSource* standardIn = nullptr;  // ends when the writer closes it
    UdpSource* udp = nullptr;
    bool soundServer = false;  // its errors do not say which input they are about
};

ChosenSource chooseSource(const ReceiveOptions& options) {
    const bool fromStandardInput = !options.standardInput.empty() || options.inputFile == "-";
    const int named = static_cast<int>(fromStandardInput || !options.inputFile.empty()) +
                      static_cast<int>(!options.udp.empty()) +
                      static_cast<int>(!options.device.empty());
    if (!options.standardInput.empty() && options.standardInput != "-") {
        throw CommandError(options.standardInput +
                           ": receive takes '-' for standard input; a file needs --input");
    }
    if (named > 1) {
        throw CommandError(
            "one source at a time: --device, --udp, --input FILE or '-' (standard input)");
    }
    const bool raw = fromStandardInput || !options.udp.empty();
    if (options.rate.given && !raw) {
        throw CommandError("--rate " + std::to_string(options.rate.hz) +
                           ": only raw input (--udp or '-') needs a rate");
    }
    const int rate = rawInputRate(options.rate);
    const std::string rawFormat = "raw s16le mono " + std::to_string(rate) + " Hz";
    ChosenSource chosen;
    if (fromStandardInput) {
        auto source = std::make_unique<StandardInputSource>(rate);
        chosen.standardIn = source.get();
        chosen.source = std::move(source);
        chosen.description = "standard input, " + rawFormat;
    } else if (!options.inputFile.empty()) {
        auto file = std::make_shared<AudioFileReader>(options.inputFile);
        const std::string format = std::to_string(file->fileRate()) + " Hz";
        auto source = std::make_unique<PacedSource>(fileReader(std::move(file)));
        chosen.paced = source.get();
        chosen.source = std::move(source);
        chosen.description = options.inputFile + " (" + format + ") at real-time pace";
    } else if (!options.udp.empty()) {
        QString error;
        const auto endpoint = parseUdpEndpoint(QString::fromStdString(options.udp), &error);
        if (!endpoint) {
            throw CommandError("--udp " + error.toStdString());
        }
        auto source = std::make_unique<UdpSource>(*endpoint, rate);
        chosen.udp = source.get();
        chosen.source = std::move(source);
    } else {
        if (!options.device.empty() && !deviceOffered(QString::fromStdString(options.device))) {
            throw CommandError("--device " + options.device +
                               ": no such audio input device (the window's --list-devices "
                               "shows them)");
        }
        chosen.source = makeDeviceCapture(QString::fromStdString(options.device));
        chosen.soundServer = true;
        chosen.description = options.device.empty()
                                 ? "the sound server's default input, 8000 Hz"
                                 : "input device " + options.device + ", 8000 Hz";
    }
    return chosen;
}

int runReceive(const ReceiveOptions& options) {
    int argc = 1;
    char programName[] = "tarnview-cli";
    char* argv[] = {programName, nullptr};
    QCoreApplication application(argc, argv);

    ChosenSource chosen = chooseSource(options);
    SampleSource& source = *chosen.source;
    auto receiver = std::make_unique<Receiver>();
    applyReceiverSettings(*receiver, options.settings);
    std::optional<StationGallery> gallery;
    if (!options.galleryDirectory.empty()) {
        try {
            gallery.emplace(options.galleryDirectory, options.keep, logLine);
        } catch (const std::invalid_argument& error) {
            throw CommandError(std::string("--keep: ") + error.what());
        } catch (const std::runtime_error& error) {
            throw CommandError(error.what());
        }
    }
    std::optional<FrameHook> hook;
    if (!options.onFrame.empty()) {
        hook.emplace(options.onFrame, logLine);
    }
    StationOutputs outputs(options, *receiver, gallery ? &*gallery : nullptr,
                           hook ? &*hook : nullptr);
    receiver->setObserver(&outputs);
    RunRecording recording(*receiver, {}, options.recordDirectory);
    Recorder& recorder = receiver->recorder();
    source.setBlockSink(
        [&receiver](std::span<const std::int16_t> block) { receiver->feedBlock(block); });
    if (!source.start()) {
        // The other sources name their file or address themselves.
        const std::string reason = source.errorText().toStdString();
        throw CommandError(chosen.soundServer ? chosen.description + ": " + reason : reason);
    }
    if (chosen.udp != nullptr) {
        chosen.description = "UDP " + chosen.udp->listeningOn().toStdString() +
                             ", raw s16le mono " + std::to_string(chosen.udp->inputRate()) + " Hz";
    }
    std::string saving;
    if (recording.active()) {
        saving += "; recording into " + recorder.path();
    }
    if (gallery) {
        saving += "; pictures into " + options.galleryDirectory;
    }
    logLine("listening to " + chosen.description + saving);

    std::string failure;
    std::string ending;
    QObject::connect(&source, &SampleSource::failed, &application, [&](const QString& text) {
        if (failure.empty()) {
            failure = chosen.soundServer ? chosen.description + " failed: " + text.toStdString()
                                         : text.toStdString();
            QCoreApplication::exit(kBadInputStatus);
        }
    });
    QObject::connect(&source, &SampleSource::inputLost, &application, [](qint64 samples) {
        char text[96];
        std::snprintf(text, sizeof text, "%.1f s of input lost so far",
                      static_cast<double>(samples) / kOutputRate);
        logLine(text);
    });
    int failuresLogged = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &application, [&] {
        if (hook) {
            hook->poll();
        }
        // A failed write ends the recording and is told once; reception goes on.
        if (recorder.failures() > failuresLogged) {
            failuresLogged = recorder.failures();
            logLine(std::string(recorder.label()));
        }
        if (interruptionRequested()) {
            ending = interruptionText();
        } else if (chosen.paced != nullptr && chosen.paced->finished()) {
            ending = options.inputFile + " ended";
        } else if (chosen.standardIn != nullptr && chosen.standardIn->ended()) {
            ending = "standard input ended";
        } else {
            return;
        }
        QCoreApplication::exit(0);
    });
    tick.start(kTickMilliseconds);
    const int status = interruptionRequested() ? 0 : QCoreApplication::exec();
    if (ending.empty() && interruptionRequested()) {
        ending = interruptionText();
    }
    tick.stop();
    source.setBlockSink({});
    // An input that ended leaves the last picture's program to finish (or be ended for hanging);
    // a signal or a failure ends it at once, in the hook's destructor.
    while (hook && hook->running() && failure.empty() && !interruptionRequested()) {
        hook->poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMilliseconds));
    }

    const int recorded = recording.stop();
    if (recorder.failures() > failuresLogged) {
        logLine(std::string(recorder.label()));
    }
    std::string kept = std::to_string(outputs.frames()) + " frames";
    if (recording.active()) {
        kept += " (" + std::to_string(recorded) + " recorded in " + recorder.path() + ")";
    }
    if (chosen.udp != nullptr && chosen.udp->droppedDatagrams() > 0) {
        kept += "; " + std::to_string(chosen.udp->droppedDatagrams()) +
                " datagrams dropped by a full receive queue";
    }
    if (!failure.empty()) {
        logLine(failure + "; after " + std::to_string(outputs.packets()) + " packets kept " + kept);
        return kBadInputStatus;
    }
    logLine(ending + " after " + std::to_string(outputs.packets()) + " packets; " + kept);
    return status;
}

}  // namespace

Command addReceiveCommand(CLI::App& app) {
    auto options = std::make_shared<ReceiveOptions>();
    CLI::App* receive = app.add_subcommand(
        "receive",
        "Receive live without a display until SIGINT or SIGTERM: from the sound server (the "
        "default input or --device), UDP datagrams (--udp), standard input ('-') or a file "
        "played at real-time pace (--input).");
    receive
        ->add_option("IN", options->standardInput,
                     "'-': raw signed 16-bit little-endian mono samples from standard input, at "
                     "8000 Hz or the rate --rate gives")
        ->check(nonEmptyName());
    receive
        ->add_option("--device", options->device,
                     "Capture from this source of the sound server (its name or description; "
                     "monitors of outputs included) instead of the default one")
        ->check(nonEmptyName());
    receive
        ->add_option("--udp", options->udp,
                     "Listen for raw signed 16-bit little-endian mono datagrams on [HOST:]PORT "
                     "(host 127.0.0.1 unless given; [ADDRESS]:PORT for IPv6; port 0 picks a free "
                     "one), at 8000 Hz or the rate --rate gives")
        ->check(nonEmptyName());
    receive
        ->add_option("--input", options->inputFile,
                     "Play an audio file (any format and rate decode reads) through the receiver "
                     "at real-time pace; '-' is standard input")
        ->check(nonEmptyName());
    addRateOption(*receive, options->rate);
    receive
        ->add_option("--record-dir", options->recordDirectory,
                     "Record every frame into a new NBTV_MM-DD-YYYY_HHMMSS.tv file in this "
                     "directory")
        ->check(nonEmptyName());
    CLI::Option* galleryOption =
        receive
            ->add_option("--gallery", options->galleryDirectory,
                         "Save every completed frame in this folder as tarnview-<UTC>.png, with "
                         "latest.png, frames.json and index.html, a page any web server can show "
                         "(the folder is made when missing, not its parents)")
            ->check(nonEmptyName());
    receive
        ->add_option("--keep", options->keep,
                     "With --gallery: keep only the newest N pictures (default: keep all)")
        ->check(CLI::Range(1, 100000000))
        ->needs(galleryOption);
    receive
        ->add_option("--on-frame", options->onFrame,
                     "With --gallery: run PROGRAM with the new picture's path as its one "
                     "argument, without a shell, one run at a time (a picture that comes while "
                     "it runs is skipped; a run over 60 s is ended)")
        ->check(nonEmptyName())
        ->needs(galleryOption);
    receive->add_flag("--quiet", options->quiet, "No status line per completed frame");
    addReceiverSettingsOptions(*receive, options->settings);
    return {receive, [options] { return runReceive(*options); }};
}

}  // namespace tarnview::cli
