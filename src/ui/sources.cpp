/*
 * Turns the window's options into an input choice, words that choice for display, and builds the
 * sample source for it. inputChoice reduces the options to one kind with a name, plus a rate for
 * UDP; makeSampleSource switches on that kind and fills in either a source or an error text. File
 * and demo audio are pulled by a PacedSource through a reader closure that keeps its position in
 * an object behind a shared pointer. Devices go to Qt's capture when Qt lists them, and otherwise
 * to the sound server's own client if the server knows the name.
 */
#include "ui/sources.h"

#include <algorithm>
#include <array>
#include <memory>

#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>

#include "input/capture/audio_capture.h"
#include "input/capture/paced_source.h"
#include "input/capture/udp_source.h"
#include "input/files/audio_file.h"
#include "input/files/raw_rate_converter.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"
#include "ui/sound_server.h"

namespace tarnview {
namespace {

// The file's samples as they come; a short read before the end is topped up.
PacedSource::Reader fileReader(std::shared_ptr<AudioFileReader> file) {
    // The closure owns the file reader through the shared pointer, so the reader outlives this
    // function and copies of the closure read on from one common position.
    return [file = std::move(file)](std::span<std::int16_t> out) {
        std::size_t filled = 0;
        while (filled < out.size()) {
            const std::size_t got = file->read(out.subspan(filled));
            // Zero samples is taken as the end of the file and is the only way out before the span
            // is full: for a span of 1000, reads of 600, 300 and 0 give 900.
            if (got == 0) {
                break;
            }
            filled += got;
        }
        return filled;
    };
}

// An endless transmission of the built-in test picture, made a packet at a time.
PacedSource::Reader demoReader() {
    struct Demo {
        Canvas picture = demoPicture();
        Transmitter transmitter{TransmitterSettings{}};
        std::array<std::int16_t, kSamplesPerPacket> packet{};
        // Starting at the end of the packet makes the first sample asked for trigger writePacket,
        // so the zeros the array begins with are never handed out.
        std::size_t next = kSamplesPerPacket;
    };
    // A lambda that is not mutable cannot change what it captures by value; through the pointer it
    // can advance the packet and the transmitter.
    auto demo = std::make_shared<Demo>();
    return [demo](std::span<std::int16_t> out) {
        for (std::int16_t& sample : out) {
            // The position survives between calls, so a request may end in mid-packet and the next
            // one goes on from there. One call may also run through several packets.
            if (demo->next == demo->packet.size()) {
                demo->transmitter.writePacket(demo->picture, demo->packet);
                demo->next = 0;
            }
            sample = demo->packet[demo->next++];
        }
        return out.size();
    };
}

// Qt opens the default input and the inputs it lists itself, with its own lost-input count.
// When the server's default source is a monitor, Qt has no default input at all.
bool qtOffers(const QString& name) {
    // An empty name stands for the default input, which Qt reports as a null device when it has
    // none.
    if (name.isEmpty()) {
        return !QMediaDevices::defaultAudioInput().isNull();
    }
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        // Either the description or the device id may have been given as the name, so both are
        // compared, exactly and with case.
        if (device.description() == name || QString::fromUtf8(device.id()) == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

InputChoice inputChoice(const WindowOptions& options) {
    // The order decides when several options are set: UDP wins over the demo, the demo over a
    // file, and a file over the device.
    if (!options.udp.isEmpty()) {
        return {InputChoice::Kind::kUdp, options.udp, options.udpRate};
    }
    if (options.demo) {
        return {InputChoice::Kind::kDemo, {}};
    }
    if (!options.inputFile.isEmpty()) {
        return {InputChoice::Kind::kFile, options.inputFile};
    }
    return {InputChoice::Kind::kDevice, options.device};
}

QString describeInput(const InputChoice& choice) {
    switch (choice.kind) {
        case InputChoice::Kind::kDemo:
            return QStringLiteral("the demo transmission");
        case InputChoice::Kind::kFile:
            return QFileInfo(choice.name).fileName();
        case InputChoice::Kind::kUdp:
            return QStringLiteral("UDP %1 at %2 Hz").arg(choice.name).arg(choice.rate);
        case InputChoice::Kind::kDevice:
            // Leaves the switch for the return below, which also has to word an empty device name.
            break;
    }
    return choice.name.isEmpty() ? QStringLiteral("the default input") : choice.name;
}

SourceChoice makeSampleSource(const InputChoice& choice) {
    SourceChoice result;
    switch (choice.kind) {
        case InputChoice::Kind::kDemo:
            result.source = std::make_unique<PacedSource>(demoReader());
            break;
        case InputChoice::Kind::kFile:
            // Opening the file may throw; an AudioFileError becomes the error text and the source
            // stays null. Other exceptions pass through to the caller.
            try {
                auto file = std::make_shared<AudioFileReader>(choice.name.toStdString());
                result.source = std::make_unique<PacedSource>(fileReader(std::move(file)));
            } catch (const AudioFileError& error) {
                result.error = QString::fromUtf8(error.what());
            }
            break;
        case InputChoice::Kind::kUdp: {
            QString error;
            const std::optional<UdpEndpoint> endpoint = parseUdpEndpoint(choice.name, &error);
            const std::string rateProblem = rawRateProblem(choice.rate);
            // Both checks have already run, but one problem is reported at a time: with a bad
            // address and a bad rate, the address is the one named.
            if (!endpoint) {
                result.error = QStringLiteral("%1: %2").arg(choice.name, error);
            } else if (!rateProblem.empty()) {
                result.error = QString::fromStdString(rateProblem);
            } else {
                result.source = std::make_unique<UdpSource>(*endpoint, choice.rate);
            }
            break;
        }
        case InputChoice::Kind::kDevice: {
            if (qtOffers(choice.name)) {
                result.source = std::make_unique<AudioCapture>(choice.name);
                break;
            }
            const QList<CaptureDevice> devices = captureDevices();
            const auto isDefault = [](const CaptureDevice& device) { return device.isDefault; };
            const auto serverDefault = std::find_if(devices.begin(), devices.end(), isDefault);
            // This points into `devices`, so that list must stay alive and unchanged until the
            // name has been read. With an empty name and no entry marked as default it is null,
            // which leads to Qt's capture below.
            const CaptureDevice* device =
                choice.name.isEmpty() ? (serverDefault != devices.end() ? &*serverDefault : nullptr)
                                      : findCaptureDevice(devices, choice.name);
            if (device != nullptr) {
                // The list's own name is used, not choice.name, which is empty when the server's
                // default was wanted.
                result.source = std::make_unique<ServerSourceCapture>(device->name);
            } else {
                // Qt's capture says it in the words it uses for every device it cannot open.
                result.source = std::make_unique<AudioCapture>(choice.name);
            }
            break;
        }
    }
    return result;
}

}  // namespace tarnview
