// SPDX-License-Identifier: GPL-3.0-or-later
// Where the receiver's audio comes from, as both programs offer it: a capture source of the
// sound server, a file played at real-time pace, the demo transmission, raw samples from the
// network or from standard input, or a radio's IQ samples from an rtl_tcp server or a SoapySDR
// device.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "iq/iq_front_end.h"
#include "sources/sample_source.h"

namespace tarnview {

class RadioSource;
class StandardInputSource;
class UdpSource;

// How a radio input is tuned: where the transmission is and how the device should take it.
struct RadioTuning {
    double dialHz = 0;  // dial frequency of the single-sideband transmission
    Sideband sideband = Sideband::kUpper;
    double ppm = 0;                // crystal correction
    std::optional<double> gainDb;  // empty: automatic gain
    QString antenna;               // SoapySDR only; empty: the device's default
    int directSampling = 0;        // rtl_tcp: 0 off, 1 I branch, 2 Q branch (HF on RTL dongles)

    bool operator==(const RadioTuning&) const = default;
};

struct InputChoice {
    enum class Kind { kDevice, kFile, kDemo, kUdp, kStandardInput, kRtlTcp, kSdr };
    Kind kind = Kind::kDevice;
    // The device (empty: the default input), the file, [HOST:]PORT, the rtl_tcp server's
    // HOST:PORT or the SoapySDR device arguments ("driver=rtlsdr").
    QString name;
    int rate = 0;         // the sender's sample rate in Hz, for raw input (kUdp, kStandardInput)
    RadioTuning radio{};  // kRtlTcp and kSdr

    bool operator==(const InputChoice&) const = default;
};

// "14230.000 kHz USB": the dial and the mode.
QString describeTuning(const RadioTuning& tuning);

// "Monitor of Speakers", "the demo transmission", "reception.wav",
// "rtl_tcp 127.0.0.1:1234 at 14230.000 kHz USB": the input in words.
QString describeInput(const InputChoice& choice);

struct SourceChoice {
    std::unique_ptr<SampleSource> source;
    QString error;                                 // why there is no source
    UdpSource* udp = nullptr;                      // the source, when it listens for datagrams
    StandardInputSource* standardInput = nullptr;  // the source, when it reads raw samples
    RadioSource* radio = nullptr;                  // the source, when it reads a radio's IQ samples
    QString fileFormat;                            // a file's sample rate in words ("44100 Hz")
};

// Capture from a named device (empty: the default input); not started yet.
using DeviceCaptureMaker = std::function<std::unique_ptr<SampleSource>(const QString& name)>;

// The source for the choice, not started yet; devices come from makeDevice.
SourceChoice makeSampleSource(const InputChoice& choice, const DeviceCaptureMaker& makeDevice);

}  // namespace tarnview
