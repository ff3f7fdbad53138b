// Picks where the receiver's audio comes from: a capture source of the sound server, a file,
// the demo transmission, or raw samples from the network.
#pragma once

#include <QString>
#include <memory>

#include "input/capture/sample_source.h"
#include "ui/options.h"

namespace tarnview {

struct InputChoice {
    enum class Kind { kDevice, kFile, kDemo, kUdp };
    Kind kind = Kind::kDevice;
    QString name;  // the device (empty: the default input), the file, or [HOST:]PORT
    int rate = 0;  // the sender's sample rate in Hz, for kUdp

    bool operator==(const InputChoice&) const = default;
};

// What the command line asks for; the default input when it names none.
InputChoice inputChoice(const WindowOptions& options);

// "Monitor of Speakers", "the demo transmission", "reception.wav": the input in words.
QString describeInput(const InputChoice& choice);

struct SourceChoice {
    std::unique_ptr<SampleSource> source;
    QString error;  // why there is no source
};

// Qt's capture for the default input and the devices Qt offers; the sound server's own
// recording client for the rest (monitors, and the server's default source when it is one).
// The source is not started yet.
SourceChoice makeSampleSource(const InputChoice& choice);

}  // namespace tarnview
