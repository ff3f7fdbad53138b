// SPDX-License-Identifier: GPL-3.0-or-later
// What decode and receive share: the window's settings as options, applied to a receiver the
// way the window's controls apply them, and the recording of a run.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "cli/output_directory.h"
#include "engine/controls.h"
#include "engine/receiver.h"

namespace tarnview::cli {

struct ReceiverSettings {
    int clockErrorSlider = kClockErrorSliderStart;
    int carrierTuneSlider = kCarrierTuneSliderStart;
    int saturationSlider = kSaturationSliderStart;
    bool equaliser = false;
    bool colourOff = false;
    bool correlatorOff = false;
    bool negativeModulationOff = false;
    HandsFreeSettings handsFree;
};

// --clock-error-slider, --carrier-tune-slider, --saturation-slider, --equaliser, --colour-off,
// --correlator-off, --negative-modulation-off, --auto and --auto-carrier/-clock/-frame.
// `settings` must outlive the parse.
void addReceiverSettingsOptions(CLI::App& command, ReceiverSettings& settings);

// The same arithmetic as the window's controls, and hands-free switched on as asked.
void applyReceiverSettings(Receiver& receiver, const ReceiverSettings& settings);

// --rate HZ, the sample rate of raw input.
struct RateOption {
    long long hz = 0;
    bool given = false;
};
CLI::Option* addRateOption(CLI::App& command, RateOption& rate);

// The rate raw input comes at: 8000 when --rate was not given. The option takes only rates
// raw input can have.
int rawInputRate(const RateOption& rate);

// The recording of a run. It is closed however the run ends, and a file that got no whole
// record is removed again: an empty file would only make the same command fail with "File
// exists" next time.
class RunRecording {
  public:
    // Either a fixed file or a directory for a named one; both empty: no recording. Throws
    // CommandError when the file cannot be created.
    RunRecording(Receiver& receiver, const std::string& file, const std::string& directory);
    ~RunRecording() { stop(); }
    RunRecording(const RunRecording&) = delete;
    RunRecording& operator=(const RunRecording&) = delete;

    // Closes the file; returns the frames it keeps.
    int stop();

    bool active() const { return started_ || framesKept_ > 0; }
    int framesKept() const { return framesKept_; }

  private:
    Receiver& receiver_;
    std::optional<OutputDirectory> directory_;
    bool started_ = false;
    int framesKept_ = 0;
};

}  // namespace tarnview::cli
