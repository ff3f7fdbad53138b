// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/input_choice.h"

#include <QFileInfo>
#include <array>
#include <memory>
#include <stdexcept>

#include "audio_files/audio_file.h"
#include "audio_files/raw_rate_converter.h"
#include "sources/paced_source.h"
#include "sources/rtl_tcp_source.h"
#include "sources/sdr_devices.h"
#include "sources/standard_input_source.h"
#include "sources/udp_source.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

// An endless transmission of the built-in test picture, made a packet at a time.
PacedSource::Reader demoReader() {
    // Held by shared_ptr, so the state outlives this function and copies of the returned reader
    // continue one transmission instead of each starting its own.
    struct Demo {
        Canvas picture = demoPicture();
        Transmitter transmitter{TransmitterSettings{}};
        std::array<std::int16_t, kSamplesPerPacket> packet{};
        // Starts at the end of the packet, so the first sample asked for makes a packet instead of
        // reading the zeros it was initialised with.
        std::size_t next = kSamplesPerPacket;
    };
    auto demo = std::make_shared<Demo>();
    return [demo](std::span<std::int16_t> out) {
        // The span need not match the packet length: next keeps the position, and the following
        // call goes on within the same packet.
        for (std::int16_t& sample : out) {
            if (demo->next == demo->packet.size()) {
                demo->transmitter.writePacket(demo->picture, demo->packet);
                demo->next = 0;
            }
            sample = demo->packet[demo->next++];
        }
        return out.size();
    };
}

}  // namespace

QString describeTuning(const RadioTuning& tuning) {
    // Whatever is neither upper nor lower sideband is shown as AM.
    const char* mode = tuning.sideband == Sideband::kUpper   ? "USB"
                       : tuning.sideband == Sideband::kLower ? "LSB"
                                                             : "AM";
    // Three decimals of a kilohertz show single hertz: 7171500 Hz becomes "7171.500 kHz".
    return QStringLiteral("%1 kHz %2")
        .arg(tuning.dialHz / 1000, 0, 'f', 3)
        .arg(QLatin1String(mode));
}

QString describeInput(const InputChoice& choice) {
    switch (choice.kind) {
        case InputChoice::Kind::kDemo:
            return QStringLiteral("the demo transmission");
        case InputChoice::Kind::kFile:
            // Shows only the last part of the path, without its directories.
            return QFileInfo(choice.name).fileName();
        case InputChoice::Kind::kUdp:
            return QStringLiteral("UDP %1 at %2 Hz").arg(choice.name).arg(choice.rate);
        case InputChoice::Kind::kStandardInput:
            return QStringLiteral("standard input at %1 Hz").arg(choice.rate);
        case InputChoice::Kind::kRtlTcp:
            // Giving both arguments to one arg() call replaces them in a single pass, so a percent
            // sign in the name is not taken for a placeholder.
            return QStringLiteral("rtl_tcp %1 at %2")
                .arg(choice.name, describeTuning(choice.radio));
        case InputChoice::Kind::kSdr:
            return QStringLiteral("SoapySDR %1 at %2")
                .arg(choice.name, describeTuning(choice.radio));
        // Handled after the switch. With no default label, a compiler can warn when a new kind is
        // not covered.
        case InputChoice::Kind::kDevice:
            break;
    }
    return choice.name.isEmpty() ? QStringLiteral("the default input") : choice.name;
}

// A branch that fails leaves source null and puts the reason in error. The udp, standardInput and
// radio pointers do not own anything: they point at the object held by source and are valid only
// as long as it lives.
SourceChoice makeSampleSource(const InputChoice& choice, const DeviceCaptureMaker& makeDevice) {
    SourceChoice result;
    switch (choice.kind) {
        case InputChoice::Kind::kDemo:
            result.source = std::make_unique<PacedSource>(demoReader());
            break;
        case InputChoice::Kind::kFile:
            // Opening happens in the reader's constructor, so a file that cannot be used arrives
            // as an exception. Only AudioFileError becomes a text for the user; other exceptions
            // pass through to the caller.
            try {
                auto file = std::make_shared<AudioFileReader>(choice.name.toStdString());
                // Has to be read before the next line moves file away and leaves it null.
                result.fileFormat = QStringLiteral("%1 Hz").arg(file->fileRate());
                result.source = std::make_unique<PacedSource>(fileReader(std::move(file)));
            } catch (const AudioFileError& error) {
                result.error = QString::fromUtf8(error.what());
            }
            break;
        case InputChoice::Kind::kUdp: {
            QString error;
            const std::optional<UdpEndpoint> endpoint = parseUdpEndpoint(choice.name, &error);
            // Both checks are made, but only one problem is reported, the endpoint's first.
            const std::string rateProblem = rawRateProblem(choice.rate);
            if (!endpoint) {
                result.error = QStringLiteral("%1: %2").arg(choice.name, error);
            } else if (!rateProblem.empty()) {
                result.error = QString::fromStdString(rateProblem);
            } else {
                auto source = std::make_unique<UdpSource>(*endpoint, choice.rate);
                // Taken while the concrete type is known and before the move empties the local
                // pointer. The other branches keep the same order.
                result.udp = source.get();
                result.source = std::move(source);
            }
            break;
        }
        case InputChoice::Kind::kStandardInput:
            try {
                auto source = std::make_unique<StandardInputSource>(choice.rate);
                result.standardInput = source.get();
                // Not reached if the constructor rejects its arguments; the exception then becomes
                // the error text.
                result.source = std::move(source);
            } catch (const std::invalid_argument& error) {
                result.error = QString::fromUtf8(error.what());
            }
            break;
        case InputChoice::Kind::kRtlTcp: {
            QString error;
            if (const auto address = parseRtlTcpAddress(choice.name, &error)) {
                auto source = std::make_unique<RtlTcpSource>(*address, choice.radio);
                result.radio = source.get();
                result.source = std::move(source);
            } else {
                result.error = QStringLiteral("%1: %2").arg(choice.name, error);
            }
            break;
        }
        case InputChoice::Kind::kSdr: {
            QString error;
            // A null result means failure, and the text from makeSdrSource() is shown as it is,
            // without the name in front.
            if (auto source = makeSdrSource(choice.name, choice.radio, &error)) {
                result.radio = source.get();
                result.source = std::move(source);
            } else {
                result.error = error;
            }
            break;
        }
        case InputChoice::Kind::kDevice:
            // makeDevice must hold a callable, as an empty std::function throws when called. No
            // error is set here: with makeDeviceCapture, an unknown device shows only when the
            // source is started.
            result.source = makeDevice(choice.name);
            break;
    }
    return result;
}

}  // namespace tarnview
