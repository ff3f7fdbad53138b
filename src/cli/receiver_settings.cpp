// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/receiver_settings.h"

#include <unistd.h>

#include "audio_files/audio_file.h"
#include "cli/commands.h"
#include "cli/number_options.h"

namespace tarnview::cli {

// Carries the command line's reception settings to a receiver and looks after the recording of one
// run. Options are bound by reference, so parsing fills the caller's ReceiverSettings and
// RateOption, and applyReceiverSettings and rawInputRate read them once parsing is over.
// RunRecording starts the receiver's recorder in its constructor and stops it through stop() or
// its destructor, so it must not outlive the receiver it refers to.
void addReceiverSettingsOptions(CLI::App& command, ReceiverSettings& settings) {
    addWholeNumberOption(command, "--clock-error-slider", settings.clockErrorSlider,
                         {0, kClockErrorSliderMax, "slider steps"},
                         "Clock error slider position: correction (2000 - P) / 400000");
    addWholeNumberOption(command, "--carrier-tune-slider", settings.carrierTuneSlider,
                         {0, kCarrierTuneSliderMax, "slider steps"},
                         "Carrier tune slider position: carrier 1500 + (P - 10) x 22.87 Hz");
    addWholeNumberOption(command, "--saturation-slider", settings.saturationSlider,
                         {0, kSaturationSliderMax, "slider steps"},
                         "Colour saturation slider position: saturation P / 10");
    command.add_flag("--equaliser", settings.equaliser,
                     "Decode the picture from the equaliser output");
    command.add_flag("--colour-off", settings.colourOff, "Decode luminance only");
    command.add_flag("--correlator-off", settings.correlatorOff,
                     "Hold the last trusted packet alignment instead of searching");
    command.add_flag("--negative-modulation-off", settings.negativeModulationOff,
                     "Invert the video polarity");
    // Replaces the whole hands-free group, whereas the flags after it write one field apiece. A
    // flag that is not given leaves its field alone, so --auto is not undone by their absence.
    command.add_flag_callback(
        "--auto", [&settings] { settings.handsFree = HandsFreeSettings::all(); },
        "Hands-free: find the carrier, follow the sender's clock and align the frame");
    command.add_flag("--auto-carrier", settings.handsFree.carrier,
                     "Hands-free carrier search within ±230 Hz");
    command.add_flag("--auto-clock", settings.handsFree.clock,
                     "Hands-free clock tracking within ±0.5 %");
    command.add_flag("--auto-frame", settings.handsFree.frame,
                     "Hands-free frame alignment from the picture");
}

// The clock slider goes first because the carrier tuning takes the clock correction of the
// moment into account.
void applyReceiverSettings(Receiver& receiver, const ReceiverSettings& settings) {
    ReceptionSettings& state = receiver.settings();
    applyClockErrorSlider(state, settings.clockErrorSlider);
    applyCarrierTuneSlider(state, settings.carrierTuneSlider);
    applySaturationSlider(state, settings.saturationSlider);
    // The switches are flipped rather than assigned, so this belongs on a receiver whose switches
    // are still in their starting state.
    if (settings.equaliser) {
        toggleEqualiser(state);
    }
    if (settings.colourOff) {
        toggleColour(state);
    }
    if (settings.correlatorOff) {
        toggleCorrelator(state);
    }
    if (settings.negativeModulationOff) {
        toggleNegativeModulation(state);
    }
    receiver.handsFree().setSettings(settings.handsFree);
}

CLI::Option* addRateOption(CLI::App& command, RateOption& rate) {
    return addWholeNumberOption(
        command, "--rate",
        [&rate](long long hz) {
            // Stores the value together with the fact that it was given, so that rawInputRate
            // needs no special number for "no option".
            rate.hz = hz;
            rate.given = true;
        },
        {kMinimumFileRate, kMaximumFileRate, "hertz"},
        "Sample rate of raw input in Hz (default 8000), 5000 to 768000; "
        "other rates than 8000 are resampled with libsoxr");
}

// The narrowing to int loses nothing, since the option accepts at most 768000: --rate 44100
// returns 44100.
int rawInputRate(const RateOption& rate) {
    return rate.given ? static_cast<int>(rate.hz) : kOutputRate;
}

RunRecording::RunRecording(Receiver& receiver, const std::string& file,
                           const std::string& directory)
    : receiver_(receiver) {
    Recorder& recorder = receiver.recorder();
    // A file name wins when both are given; the directory is then not looked at.
    if (!file.empty()) {
        recorder.setFixedPath(file);
    } else if (!directory.empty()) {
        // Held as a member, so it outlives the stop() call in the destructor's body: members are
        // destroyed after that body has run.
        directory_.emplace(directory);
        recorder.setDirectory(directory);
    } else {
        return;
    }
    recorder.startRecording();
    // A failed start shows in recordingOn(), and the recorder's label supplies the text of the
    // error.
    if (!receiver.recorder().recordingOn()) {
        throw CommandError(std::string(recorder.label()));
    }
    started_ = true;
}

// A second call, such as the destructor's after an explicit stop, does nothing and returns 0;
// framesKept() still gives the count.
int RunRecording::stop() {
    if (!started_) {
        return 0;
    }
    started_ = false;
    Recorder& recorder = receiver_.recorder();
    recorder.stopRecording();
    framesKept_ = receiver_.recorder().framesSaved();
    // The path is asked for after the stop, so the recorder must still name the file it has just
    // closed.
    if (framesKept_ == 0) {
        ::unlink(recorder.path().c_str());
    }
    return framesKept_;
}

}  // namespace tarnview::cli
