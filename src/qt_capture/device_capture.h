// SPDX-License-Identifier: GPL-3.0-or-later
// The window's choice of capture: Qt's audio layer for the inputs it offers, the sound server's
// recording client for the rest (Qt leaves out every monitor, and has no default input when
// the server's default source is one).
#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "sources/input_choice.h"
#include "sources/sample_source.h"
#include "sources/sound_server.h"

namespace tarnview {

// The sound server's sources; without a server that answers pactl, the inputs Qt knows, with
// the reason the server could not be asked.
ServerSources captureSources();
// Only the devices of captureSources(), for the menu.
QList<CaptureDevice> captureDevices();

// Capture from the source of that name or description (empty: the default input), through Qt
// where Qt offers it and through the recording client otherwise. A name nobody offers gives
// Qt's capture, which says so in the words it uses for every device it cannot open when it is
// started.
std::unique_ptr<SampleSource> makeDeviceCapture(const QString& name);

// Any input the window offers, devices chosen as makeDeviceCapture chooses them.
SourceChoice makeWindowSource(const InputChoice& choice);

// Whether Qt or the sound server offers a source of that name or description.
bool deviceOffered(const QString& name);

}  // namespace tarnview
