// SPDX-License-Identifier: GPL-3.0-or-later
// The station's run: reception from a started source until a signal, the end of the input or
// a failure, with the on-frame program looked after, the recorder's failures told as they
// come, the frame in progress finished when the input goes quiet or the source fails, and
// losses told at most once every 10 s. Needs a Qt application object and the thread that owns the
// source.
#pragma once

#include <functional>
#include <string>

#include "picture/recording.h"
#include "sources/sample_source.h"
#include "sources/udp_source.h"
#include "station/frame_hook.h"
#include "station/input_watch.h"
#include "station/station_outputs.h"

namespace tarnview {

struct StationRunEnd {
    std::string ending;   // "standard input ended", a signal in words; empty after a failure
    std::string failure;  // why the source broke down; empty when it did not
    int recorderFailuresLogged = 0;  // a later failure (closing the file) is still to be told
    InputLoss loss;                  // the totals, told or not
};

struct StationLoopSetup {
    SampleSource* source = nullptr;  // started, feeding the receiver
    const Recorder* recorder = nullptr;
    FrameHook* hook = nullptr;  // may be nullptr
    StationOutputs* outputs = nullptr;
    QuietWatch* quiet = nullptr;     // told of every block by the source's sink
    const UdpSource* udp = nullptr;  // the source, when it listens for datagrams
    StationLog log;
    std::string endedText;      // what to say when the source ends ("reception.wav ended")
    std::string failurePrefix;  // put before the source's failures that do not name the input
    std::function<void()> frameFinished;  // after a frame was finished early; may be empty
};

// Returns once the run is over and an input that ended has let the last picture's program
// finish (a signal or a failure leaves that to the hook's destructor). The source's sink is
// cleared, so no block reaches the receiver afterwards.
StationRunEnd runStationLoop(const StationLoopSetup& setup);

}  // namespace tarnview
