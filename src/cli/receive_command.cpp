// SPDX-License-Identifier: GPL-3.0-or-later
// receive: live reception without a display, until SIGINT, SIGTERM or SIGHUP. Audio from the
// sound server, UDP datagrams, standard input or a file played at real-time pace goes through
// the receiver as the window's would; each completed frame gets a status line, a picture in the
// gallery, a run of the on-frame program and a record.
#include <QCoreApplication>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/http_option.h"
#include "cli/iq_options.h"
#include "cli/number_options.h"
#include "cli/radio_options.h"
#include "cli/rate_check.h"
#include "cli/receiver_settings.h"
#include "core/counted.h"
#include "engine/receiver.h"
#include "sources/input_choice.h"
#include "sources/radio_source.h"
#include "sources/sound_server.h"
#include "sources/standard_input_source.h"
#include "sources/udp_source.h"
#include "station/day_video.h"
#include "station/frame_hook.h"
#include "station/input_watch.h"
#include "station/station_gallery.h"
#include "station/station_loop.h"
#include "station/station_outputs.h"
#include "storage/interruption.h"
#include "video/video_format.h"

namespace tarnview::cli {

namespace {

// Carries the parsed command line from addReceiveCommand to runReceive, which turns it into one
// input, opens that input, and wires source, receiver and station together before the loop runs.
// The parser writes into these fields through references, and afterwards they are only read. An
// empty string stands for an option that was not given, and both the choice of source and the
// assembly of the station depend on that. Samples go from the source's block sink into the
// receiver, which reports to the observer assembleStation sets. What cannot be used is refused
// with a CommandError up to the source's start; later trouble shows in the log and the exit
// status.
struct ReceiveOptions {
    std::string standardInput;  // "-" or nothing
    std::string inputFile;
    std::string device;
    std::string udp;
    RadioOptions radio;
    RateOption rate;
    IqOptions iq;
    ReceiverSettings settings;
    std::string recordDirectory;
    std::string galleryDirectory;
    int keep = 0;  // 0: every picture
    std::string onFrame;
    std::string dailyVideo;  // "mp4", "webm", "gif" or nothing
    HttpOptions http;        // the live view's address, or nothing
    bool quiet = false;
};

// Writes to standard error, with the text as an argument and not as the format, so a percent sign
// in a path or device name prints as it is. The station parts and the loop get this function as
// their log.
void logLine(const std::string& text) {
    std::fprintf(stderr, "tarnview-cli: receive: %s\n", text.c_str());
    std::fflush(stderr);
}

// What the options ask for, checked: one source at a time, and a rate only for raw input.
InputChoice receiveInput(const ReceiveOptions& options) {
    // The positional argument can only mean standard input. Once this has passed, the code below
    // may read any non-empty value as '-'.
    if (!options.standardInput.empty() && options.standardInput != "-") {
        throw CommandError(options.standardInput +
                           ": receive takes '-' for standard input; a file needs --input");
    }
    // Each source as it was typed, so that a refusal names exactly the two given.
    std::vector<std::string> given;
    if (!options.device.empty()) {
        given.push_back("--device '" + options.device + "'");
    }
    if (!options.udp.empty()) {
        given.push_back("--udp '" + options.udp + "'");
    }
    if (!options.inputFile.empty()) {
        given.push_back("--input '" + options.inputFile + "'");
    }
    // '-' together with --input '-' counts as two sources and is refused, although both mean
    // standard input.
    if (!options.standardInput.empty()) {
        given.push_back("'-' (standard input)");
    }
    for (std::string& radio : givenRadioSources(options.radio)) {
        given.push_back(std::move(radio));
    }
    if (options.iq.given()) {
        given.push_back(iqSourceWords(options.iq));
    }
    // Only the first two are named, in the order of the tests above: with --input, --udp and
    // --device all given, the message speaks of --device and --udp.
    if (given.size() > 1) {
        throw CommandError("one source at a time: " + given[0] + " and " + given[1] +
                           " were both given");
    }
    // Raw IQ is settled before anything about audio rates. The choice returned here carries only
    // the kind and the name, because openSource builds the IQ source from options.iq and not from
    // this choice.
    if (options.iq.given()) {
        if (options.rate.given) {
            throw CommandError("--rate " + std::to_string(options.rate.hz) +
                               ": --rate is for raw audio; raw IQ takes --iq-rate");
        }
        return {
            options.iq.input == "-" ? InputChoice::Kind::kStandardInput : InputChoice::Kind::kFile,
            QString::fromStdString(options.iq.input)};
    }
    // '--input -' is the same as '-', so it takes a rate too: '--input - --rate 48000' passes,
    // while '--input a.wav --rate 48000' is refused just below, as is --rate with a device or a
    // radio.
    const bool fromStandardInput = !options.standardInput.empty() || options.inputFile == "-";
    const bool raw = fromStandardInput || !options.udp.empty();
    if (options.rate.given && !raw) {
        throw CommandError("--rate " + std::to_string(options.rate.hz) +
                           ": only raw input (--udp or '-') needs a rate");
    }
    const int rate = rawInputRate(options.rate);
    // Called even when no radio was named, because this is also where tuning options without a
    // radio are refused. It has to stay ahead of the returns below, or such options would be
    // silently ignored with a file or UDP input.
    if (std::optional<InputChoice> radio = radioInput(options.radio, options.iq.mode)) {
        return *radio;
    }
    if (fromStandardInput) {
        return {InputChoice::Kind::kStandardInput, {}, rate};
    }
    // '-' has already returned above, so what is left in inputFile is a real file name.
    if (!options.inputFile.empty()) {
        return {InputChoice::Kind::kFile, QString::fromStdString(options.inputFile)};
    }
    if (!options.udp.empty()) {
        return {InputChoice::Kind::kUdp, QString::fromStdString(options.udp), rate};
    }
    // Only a device given by name is looked up. An empty name passes and goes on as the default
    // input, which is also the result when no source option was given at all.
    if (!options.device.empty() && !serverOffers(QString::fromStdString(options.device))) {
        throw CommandError("--device " + options.device +
                           ": no such audio input device (the window's --list-devices shows "
                           "them)");
    }
    return {InputChoice::Kind::kDevice, QString::fromStdString(options.device)};
}

// What the input is, in the words of the start and end lines.
std::string describeReceiveInput(const ReceiveOptions& options, const InputChoice& input,
                                 const SourceChoice& chosen) {
    // Used by the standard input and UDP cases only, the two whose choice is made with a rate.
    // runReceive does not come here for raw IQ, which brings its own description.
    const std::string rawFormat = "raw s16le mono " + std::to_string(input.rate) + " Hz";
    switch (input.kind) {
        case InputChoice::Kind::kStandardInput:
            return "standard input, " + rawFormat;
        case InputChoice::Kind::kFile:
            return options.inputFile + " (" + chosen.fileFormat.toStdString() +
                   ") at real-time pace";
        case InputChoice::Kind::kUdp: {
            // Needs a choice whose udp pointer is set, and a source that has started, since the
            // address is read from the source and not from the option: with port 0 the option does
            // not tell which port was picked.
            const QStringList& joined = chosen.udp->joinedInterfaces();
            const std::string group = joined.isEmpty() ? ""
                                                       : " (multicast group joined on " +
                                                             joined.join(u", ").toStdString() + ")";
            return "UDP " + chosen.udp->listeningOn().toStdString() + group + ", " + rawFormat;
        }
        case InputChoice::Kind::kRtlTcp:
        case InputChoice::Kind::kSdr:
            // The centre is given in kHz with three decimals, so 14230000 Hz reads "14230.000
            // kHz"; the sample rate is rounded to a whole number.
            return describeInput(input).toStdString() + " (the radio at " +
                   QString::number(chosen.radio->centreHz() / 1000, 'f', 3).toStdString() +
                   " kHz, " + std::to_string(std::lround(chosen.radio->sampleRate())) +
                   " samples/s)";
        // These kinds are listed instead of a default label, so that a compiler that warns about
        // unhandled enumerators points here when a kind is added.
        case InputChoice::Kind::kDevice:
        case InputChoice::Kind::kDemo:
            break;
    }
    return options.device.empty() ? "the sound server's default input, 8000 Hz"
                                  : "input device " + options.device + ", 8000 Hz";
}

// The source the options name, not started yet.
struct OpenedSource {
    // For raw IQ the source itself is moved into chosen, but this stays in use: its description
    // goes into the first log line and its endProblem is asked after the run.
    IqSource iq;
    SourceChoice chosen;
};

// Leaves the source in opened.chosen.source whichever way it was made, so the rest of the run
// handles one kind of object. On the IQ path the other fields of chosen stay as constructed, and
// RawRateWatch therefore has no raw audio source to tap.
void openSource(const ReceiveOptions& options, const InputChoice& input, OpenedSource& opened) {
    if (options.iq.given()) {
        opened.iq = makeIqSource(options.iq);
        opened.chosen.source = std::move(opened.iq.source);
    } else {
        opened.chosen = makeSampleSource(input, makeServerCapture);
    }
    // A missing source is the sign of failure, with the reason in chosen.error. Only a UDP reason
    // gets its option's name put in front.
    if (!opened.chosen.source) {
        throw CommandError(input.kind == InputChoice::Kind::kUdp
                               ? "--udp " + opened.chosen.error.toStdString()
                               : opened.chosen.error.toStdString());
    }
}

// What the station makes of the frames: the picture folder, the program run for each frame,
// the daily video and the live view. Filled in place, since each holds on to the ones before.
struct StationParts {
    // Members are destroyed in reverse order, so the live view goes before the outputs it was
    // given, and the outputs go before the hook and the gallery they point to. Keep that in mind
    // when moving a field.
    std::optional<StationGallery> gallery;
    std::optional<FrameHook> hook;
    std::optional<StationOutputs> outputs;
    std::optional<DailyVideo> dailyVideo;
    std::optional<LiveView> live;
};

// Hands out pointers and references to the members of parts, so parts must not be moved or copied
// afterwards. The gallery and the hook come first because the outputs take their addresses at
// construction.
void assembleStation(const ReceiveOptions& options, Receiver& receiver, StationParts& parts) {
    if (!options.galleryDirectory.empty()) {
        // The two exceptions are unrelated types, invalid_argument being a logic_error, so neither
        // handler hides the other. The first is reported as a matter of --keep, the second in its
        // own words; both become a CommandError.
        try {
            parts.gallery.emplace(options.galleryDirectory, options.keep, logLine);
        } catch (const std::invalid_argument& error) {
            throw CommandError(std::string("--keep: ") + error.what());
        } catch (const std::runtime_error& error) {
            throw CommandError(error.what());
        }
    }
    if (!options.onFrame.empty()) {
        parts.hook.emplace(options.onFrame, logLine);
    }
    // A null pointer tells the outputs that there is no gallery or no program to run.
    StationOutputs& outputs =
        parts.outputs.emplace(receiver, parts.gallery ? &*parts.gallery : nullptr,
                              parts.hook ? &*parts.hook : nullptr, logLine, options.quiet);
    // The parser lets --daily-video through only with --gallery, so the directory is not empty
    // here. The format is looked up by a made-up file name such as "day.mp4" and dereferenced
    // unchecked, which relies on the list of formats accepted by the option. The first ten
    // characters of the UTC time are the day, YYYY-MM-DD.
    if (!options.dailyVideo.empty()) {
        parts.dailyVideo.emplace(options.galleryDirectory,
                                 *videoFormatForName("day." + options.dailyVideo), logLine,
                                 isoUtc(WallClock::now()).substr(0, 10));
        outputs.setDailyVideo(&*parts.dailyVideo);
    }
    if (!options.http.address.empty()) {
        parts.live.emplace(options.http, options.galleryDirectory, receiver, outputs);
    }
    // With a live view, its observer is the one registered; the view was given the outputs when it
    // was built. The cast gives both branches of the conditional one pointer type.
    receiver.setObserver(parts.live ? &parts.live->observer()
                                    : static_cast<PacketObserver*>(&outputs));
}

// Raw input's rate was given or assumed, never read: at a wrong one, say which is likely.
class RawRateWatch {
  public:
    // Taps raw audio only: for other inputs check_ stays empty and no tap is set. The check is
    // made before the tap is set because the tap dereferences it without a test. The block that
    // completes the samples wanted is held up while RateCheck tries the assumed rate and, if that
    // fails, the common ones; later blocks return at once, so a run gets one warning at most.
    RawRateWatch(const InputChoice& input, const SourceChoice& chosen) {
        const BlockSink tap = [this](std::span<const std::int16_t> raw) {
            tell(check_->take(raw));
        };
        if (chosen.udp != nullptr) {
            check_.emplace(chosen.udp->inputRate());
            chosen.udp->setRawTap(tap);
        } else if (chosen.standardInput != nullptr) {
            check_.emplace(input.rate);
            chosen.standardInput->setRawTap(tap);
        }
    }
    // The tap holds this object's address, so a copy would leave the source calling the first
    // object. Declaring these also keeps the compiler from adding a move.
    RawRateWatch(const RawRateWatch&) = delete;
    RawRateWatch& operator=(const RawRateWatch&) = delete;

    // At the input's end: one too short for the check is judged on what came.
    void ended() {
        // finish() returns nothing once the check has judged, so a long input is not warned about
        // twice.
        if (check_) {
            tell(check_->finish());
        }
    }

  private:
    void tell(std::optional<int> likely) {
        if (likely) {
            logLine(rateWarning(check_->assumedRate(), *likely));
        }
    }

    std::optional<RateCheck> check_;
};

// The first lines of the run: what it listens to and what it keeps.
void announce(const ReceiveOptions& options, const std::string& description,
              const RunRecording& recording, const Recorder& recorder, StationParts& parts) {
    std::string saving;
    // active() is asked, not the option, so the line names a recording only when there is one, and
    // with the recorder's own path.
    if (recording.active()) {
        saving += "; recording into " + recorder.path();
    }
    if (parts.gallery) {
        saving += "; pictures into " + options.galleryDirectory;
    }
    logLine("listening to " + description + saving);
    if (options.galleryDirectory.empty() && options.recordDirectory.empty() &&
        options.http.address.empty()) {
        // Allowed, for a look at the status lines, but more often an option forgotten.
        logLine(
            "no picture is kept or shown: --gallery DIR saves them, --record-dir DIR "
            "records them, --http PORT shows them live");
    }
    // The view gets its input text here and not at construction, because the description may be
    // known only after the source has started.
    if (parts.live) {
        parts.live->setInput(description);
        logLine("live view at " + parts.live->url());
    }
}

// The run's last line; the exit status.
int endReceive(const StationRunEnd& end, const StationOutputs& outputs, int recorded,
               const RunRecording& recording, const Recorder& recorder) {
    // Catches a recorder failure the loop had no chance to log, such as one while the recording
    // was being stopped. If the loop logged 2 and the count is now 3 or more, a single line
    // follows.
    if (recorder.failures() > end.recorderFailuresLogged) {
        logLine(std::string(recorder.label()));
    }
    std::string kept = counted(outputs.frames(), "frame", "frames");
    if (recording.active()) {
        kept += " (" + std::to_string(recorded) + " recorded in " + recorder.path() + ")";
    }
    if (end.loss.any()) {
        kept += "; " + describeLoss(end.loss);
    }
    // Only a failure of the input changes the exit status. Lost input and recorder failures are
    // told in the log, but the run still returns 0.
    if (!end.failure.empty()) {
        logLine(end.failure + "; after " + counted(outputs.packets(), "packet", "packets") +
                " kept " + kept);
        return kBadInputStatus;
    }
    logLine(end.ending + " after " + counted(outputs.packets(), "packet", "packets") + "; " + kept);
    return 0;
}

// The order of the locals matters: the block sink, the rate watch and the loop keep references to
// objects declared before them, which must live until the loop has returned.
int runReceive(const ReceiveOptions& options) {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are locals that outlast it. The name is an array because argv needs writable characters.
    int argc = 1;
    char programName[] = "tarnview-cli";
    char* argv[] = {programName, nullptr};
    QCoreApplication application(argc, argv);

    const InputChoice input = receiveInput(options);
    OpenedSource opened;
    openSource(options, input, opened);
    SampleSource& source = *opened.chosen.source;
    const bool device = input.kind == InputChoice::Kind::kDevice;
    auto receiver = std::make_unique<Receiver>();
    applyReceiverSettings(*receiver, options.settings);
    StationParts parts;
    assembleStation(options, *receiver, parts);
    // Made before the source starts, so that a recording can take in the run from its first
    // samples.
    RunRecording recording(*receiver, {}, options.recordDirectory);
    Recorder& recorder = receiver->recorder();
    // The raw tap has to be in place before start(), or the first samples would be missing from
    // the check.
    RawRateWatch rateWatch(input, opened.chosen);
    QuietWatch quiet;
    // Every kind of input delivers its blocks here, and feedBlock passes them to the one receiver.
    // The lambda refers to locals, so the source must not deliver once this function has returned.
    source.setBlockSink([&receiver, &quiet](std::span<const std::int16_t> block) {
        // Told before the block's frames, so the lines come in the order things happened.
        if (const auto away = quiet.blockArrived(SteadyClock::now())) {
            logLine(inputResumedLine(*away));
        }
        receiver->feedBlock(block);
    });
    // The sound server's errors do not say which input they are about; the others name their
    // file or address themselves.
    if (!source.start()) {
        const std::string reason = source.errorText().toStdString();
        throw CommandError(
            device ? describeReceiveInput(options, input, opened.chosen) + ": " + reason : reason);
    }
    // A UDP source knows its address only once it listens.
    const std::string description = options.iq.given()
                                        ? opened.iq.description
                                        : describeReceiveInput(options, input, opened.chosen);
    // Comes after a successful start, so a refused input leaves no "listening to" line in the log.
    announce(options, description, recording, recorder, parts);

    // Runs until the input ends, fails or the run is told to stop. Optional parts are passed as a
    // null pointer or an empty function. For an IQ file the ending names options.iq.input, since
    // inputFile is empty when raw IQ is the source.
    const StationRunEnd end = runStationLoop(
        {.source = &source,
         .recorder = &recorder,
         .hook = parts.hook ? &*parts.hook : nullptr,
         .outputs = &*parts.outputs,
         .quiet = &quiet,
         .udp = opened.chosen.udp,
         .log = logLine,
         .endedText = input.kind != InputChoice::Kind::kFile ? "standard input ended"
                      : options.iq.given()                   ? options.iq.input + " ended"
                                                             : options.inputFile + " ended",
         .failurePrefix = device ? description + " failed: " : "",
         .frameFinished =
             parts.live ? std::function<void()>([&parts] { parts.live->frameFinishedEarly(); })
                        : std::function<void()>()});

    // Stopped before endReceive reads the recorder, so that its failure count and the number of
    // frames recorded are final.
    const int recorded = recording.stop();
    // A run that stops while its source has not ended gets no verdict on a short input; one
    // already given by the tap stands.
    if (source.ended()) {
        rateWatch.ended();
    }
    // Empty for inputs other than raw IQ, hence the test before the call. A problem found here is
    // logged ahead of the last line and does not alter the exit status.
    if (opened.iq.endProblem) {
        if (const std::optional<std::string> problem = opened.iq.endProblem()) {
            logLine(*problem);
        }
    }
    return endReceive(end, *parts.outputs, recorded, recording, recorder);
}

}  // namespace

// The parser keeps references into the options and fills them after this function has returned, so
// they live on the heap, and the returned callback shares their ownership until it has run.
Command addReceiveCommand(CLI::App& app) {
    auto options = std::make_shared<ReceiveOptions>();
    CLI::App* receive = app.add_subcommand(
        "receive",
        "Receive live without a display until SIGINT, SIGTERM or SIGHUP: from the sound server "
        "(the default input or --device), UDP datagrams (--udp), standard input ('-'), a file "
        "played at real-time pace (--input) or a radio (--rtl-tcp, --sdr).");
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
    // Must come before the radio options: it brings --mode, which the radio uses as well.
    addIqOptions(*receive, options->iq);
    addRadioOptions(*receive, options->radio);
    receive
        ->add_option("--record-dir", options->recordDirectory,
                     "Record every frame into a new NBTV_MM-DD-YYYY_HHMMSS.tv file in this "
                     "directory")
        ->check(nonEmptyName());
    // Kept so that --keep, --on-frame and --daily-video can require it. The parser then refuses
    // them without --gallery, and assembleStation does not check again.
    CLI::Option* galleryOption =
        receive
            ->add_option("--gallery", options->galleryDirectory,
                         "Save every completed frame in this folder as tarnview-<UTC>.png, with "
                         "latest.png, frames.json and index.html, a page any web server can show "
                         "(the folder is made when missing, not its parents)")
            ->check(nonEmptyName());
    // The lowest number accepted is 1, which leaves 0 free to mean that every picture is kept. The
    // empty default text keeps that 0 out of the help.
    addWholeNumberOption(*receive, "--keep", options->keep, {1, 100000000, "pictures"},
                         "With --gallery: keep only the newest N pictures (default: keep all)")
        ->default_str("")
        ->needs(galleryOption);
    receive
        ->add_option("--on-frame", options->onFrame,
                     "With --gallery: run PROGRAM with the new picture's path as its one "
                     "argument, without a shell, one run at a time (a picture that comes while "
                     "it runs is skipped; a run over 60 s is ended)")
        ->check(nonEmptyName())
        ->needs(galleryOption);
    // A format added to this list must also be known to videoFormatForName, whose result
    // assembleStation uses without a check.
    receive
        ->add_option("--daily-video", options->dailyVideo,
                     "With --gallery: when a UTC day is over, write its pictures as the video "
                     "YYYY-MM-DD/YYYY-MM-DD.FORMAT in the folder, each shown until the next one "
                     "(9.792 s at most); FORMAT is mp4, webm or gif")
        ->check(CLI::IsMember({"mp4", "webm", "gif"}))
        ->needs(galleryOption);
    addHttpOption(*receive, options->http);
    receive->add_flag("--quiet", options->quiet, "No status line per completed frame");
    addReceiverSettingsOptions(*receive, options->settings);
    // Runs after the parse and returns the exit status. Only Interrupted is handled here; a
    // CommandError goes on to the caller.
    return {receive, [options] {
                try {
                    return runReceive(*options);
                } catch (const Interrupted&) {
                    // Asked to end while the input was still opening (a FIFO waiting for its
                    // writer): an end like any other for the station.
                    logLine(std::string(interruptionText()) + " before the input opened; 0 frames");
                    return 0;
                }
            }};
}

}  // namespace tarnview::cli
