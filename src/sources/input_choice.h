// SPDX-License-Identifier: GPL-3.0-or-later
// Where the receiver's audio comes from, as both programs offer it: a capture source of the
// sound server, a file played at real-time pace, the demo transmission, raw samples from the
// network or from standard input.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "sources/sample_source.h"

namespace tarnview {

class UdpSource;

struct InputChoice {
    enum class Kind { kDevice, kFile, kDemo, kUdp, kStandardInput };
    Kind kind = Kind::kDevice;
    QString name;  // the device (empty: the default input), the file, or [HOST:]PORT
    int rate = 0;  // the sender's sample rate in Hz, for raw input (kUdp, kStandardInput)

    bool operator==(const InputChoice&) const = default;
};

// "Monitor of Speakers", "the demo transmission", "reception.wav": the input in words.
QString describeInput(const InputChoice& choice);

struct SourceChoice {
    std::unique_ptr<SampleSource> source;
    QString error;             // why there is no source
    UdpSource* udp = nullptr;  // the source, when it listens for datagrams
    QString fileFormat;        // a file's sample rate in words ("44100 Hz")
};

// Capture from a named device (empty: the default input); not started yet.
using DeviceCaptureMaker = std::function<std::unique_ptr<SampleSource>(const QString& name)>;

// The source for the choice, not started yet; devices come from makeDevice.
SourceChoice makeSampleSource(const InputChoice& choice, const DeviceCaptureMaker& makeDevice);

}  // namespace tarnview
