// SPDX-License-Identifier: GPL-3.0-or-later
#include "qt_capture/device_capture.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <algorithm>

#include "qt_capture/audio_capture.h"

namespace tarnview {
namespace {

// Qt opens the default input and the inputs it lists itself, with its own lost-input count.
bool qtOffers(const QString& name) {
    if (name.isEmpty()) {
        return !QMediaDevices::defaultAudioInput().isNull();
    }
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.description() == name || QString::fromUtf8(device.id()) == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

ServerSources captureSources() {
    ServerSources sources = serverSources();
    // The server's list is used whole or not at all. When it is empty, Qt's inputs are added to
    // the same object, so whatever else serverSources() reported stays in the result.
    if (!sources.devices.isEmpty()) {
        return sources;
    }
    const QAudioDevice defaultDevice = QMediaDevices::defaultAudioInput();
    for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
        sources.devices.append(CaptureDevice{QString::fromUtf8(input.id()), input.description(),
                                             false, input == defaultDevice});
    }
    return sources;
}

QList<CaptureDevice> captureDevices() {
    return captureSources().devices;
}

std::unique_ptr<SampleSource> makeDeviceCapture(const QString& name) {
    // Qt is asked first, so the server's sources are listed only for a name Qt does not offer.
    if (qtOffers(name)) {
        return std::make_unique<AudioCapture>(name);
    }
    const QList<CaptureDevice> devices = captureDevices();
    const auto isDefault = [](const CaptureDevice& device) { return device.isDefault; };
    // The iterator, and the pointer made from it below, refer into the local list, so devices has
    // to live until the capture has been made.
    const auto serverDefault = std::find_if(devices.begin(), devices.end(), isDefault);
    const CaptureDevice* device = name.isEmpty()
                                      ? (serverDefault != devices.end() ? &*serverDefault : nullptr)
                                      : findCaptureDevice(devices, name);
    if (device != nullptr) {
        // Passes the source's own name, since the caller may have given its description instead.
        return std::make_unique<ServerSourceCapture>(device->name);
    }
    // start() looks the name up again and refuses if there is still no such input, so the caller
    // gets an object here and learns of the problem on starting.
    return std::make_unique<AudioCapture>(name);
}

SourceChoice makeWindowSource(const InputChoice& choice) {
    return makeSampleSource(choice, makeDeviceCapture);
}

bool deviceOffered(const QString& name) {
    // The server's list is fetched only when Qt has no match.
    return qtOffers(name) || findCaptureDevice(captureDevices(), name) != nullptr;
}

}  // namespace tarnview
