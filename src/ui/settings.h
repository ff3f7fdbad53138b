// SPDX-License-Identifier: GPL-3.0-or-later
// What the window remembers between runs: sliders, toggles, Auto, the input device, the radio
// last chosen, the picture folder and whether every frame is saved, the recording folder, and
// where the window stood. Kept with QSettings in an INI file under the user's configuration
// folder.
#pragma once

#include <QPoint>
#include <QString>
#include <optional>

#include "engine/controls.h"
#include "sources/input_choice.h"

namespace tarnview {

struct WindowSettings {
    int clockErrorPosition = kClockErrorSliderStart;
    int carrierTunePosition = kCarrierTuneSliderStart;
    int saturationPosition = kSaturationSliderStart;
    bool equaliserOn = false;
    bool colourOff = false;
    bool correlatorOff = false;
    bool negativeModulation = true;
    bool handsFree = false;
    QString inputDevice;  // a capture source's name; empty for the sound server's default
    // The radio the Radio dialog last took (kRtlTcp or kSdr), retuned by clicks since; none
    // before the first.
    std::optional<InputChoice> radio;
    QString pictureFolder;  // empty: defaultPictureFolder()
    bool saveEveryFrame = false;
    QString recordingFolder;  // where Save video writes; empty: the working directory
    // The content's corner, below the window manager's frame: the one place a window can be
    // both asked for and read back exactly. None: centred.
    std::optional<QPoint> windowPosition;

    bool operator==(const WindowSettings&) const = default;
};

// $XDG_CONFIG_HOME/tarnview/tarnview.conf (~/.config when the variable is unset).
QString defaultSettingsPath();
// Where pictures go until another folder is chosen: the user's pictures folder, "Tarnview".
QString defaultPictureFolder();

struct LoadedSettings {
    WindowSettings settings;
    // Empty when the file was read (or there is none yet). Otherwise why it was not used: the
    // settings are then the defaults.
    QString problem;
};

// Keys the file lacks keep their defaults; a file that cannot be read, is not an INI file or
// holds a value out of its range gives the defaults throughout.
LoadedSettings loadSettings(const QString& path);

// Replaces the whole file. Returns an error text, empty on success.
QString saveSettings(const QString& path, const WindowSettings& settings);

}  // namespace tarnview
