// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_start.h"

#include "qt_capture/device_capture.h"
#include "ui/main_window.h"
#include "ui/window_text.h"

namespace tarnview {

// Start-up runs in two steps: loadWindowStart() gathers everything into a WindowStart without
// touching a window, and setUpWindow() then applies it to one. The overrides note which choices
// came from the options, and they reach the window beside the remembered settings through
// rememberSettingsIn(). A note about a missing device waits in the struct until there is a window
// to show it.
WindowStart loadWindowStart(const WindowOptions& options) {
    WindowStart start;
    start.settingsPath = defaultSettingsPath();
    const LoadedSettings loaded = loadSettings(start.settingsPath);
    if (!loaded.problem.isEmpty()) {
        logLine(QStringLiteral("settings %1: %2; starting with the defaults")
                    .arg(start.settingsPath, loaded.problem));
    }
    start.remembered = loaded.settings;
    start.overrides.input = options.demo || !options.inputFile.isEmpty() ||
                            !options.device.isEmpty() || !options.udp.isEmpty() ||
                            options.radio.has_value();
    start.overrides.handsFree = options.handsFree;
    // One flag covers both the picture folder and saving every frame, because setUpWindow() sets
    // the two together from this option.
    start.overrides.pictures = !options.pngDirectory.isEmpty();
    start.overrides.recordingFolder = !options.recordDirectory.isEmpty();

    start.input = inputChoice(options);
    const QString& device = start.remembered.inputDevice;
    // The remembered device is tried only when no option named an input. If it is not offered now,
    // start.input keeps what inputChoice() gave.
    if (!start.overrides.input && !device.isEmpty()) {
        if (deviceOffered(device)) {
            start.input.name = device;
        } else {
            start.inputNote =
                QStringLiteral("Input device %1 is gone; receiving from the default input")
                    .arg(device);
        }
    }
    return start;
}

void setUpWindow(MainWindow& window, const WindowOptions& options, const WindowStart& start) {
    window.applySettings(start.remembered);
    if (options.handsFree) {
        window.setHandsFree(true);
    }
    if (!options.pngDirectory.isEmpty()) {
        window.setPictureFolder(options.pngDirectory);
        window.setSaveEveryFrame(true);
    }
    if (!options.recordDirectory.isEmpty()) {
        window.setRecordingFolder(options.recordDirectory);
    }
    window.rememberSettingsIn(start.settingsPath, start.remembered, start.overrides);
    if (!start.inputNote.isEmpty()) {
        window.showStatus(start.inputNote);
        logLine(start.inputNote);
    }
}

}  // namespace tarnview
