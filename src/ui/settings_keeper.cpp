// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings_keeper.h"

#include "ui/settings_file.h"

namespace tarnview {

void SettingsKeeper::rememberIn(const QString& path, const WindowSettings& remembered,
                                CommandLineOverrides overrides) {
    path_ = path;
    remembered_ = remembered;
    overrides_ = overrides;
}

void SettingsKeeper::restoredDefaults(QPoint position) {
    overrides_ = {};
    if (!path_.isEmpty()) {
        removeSettingsFile(path_);
    }
    remembered_ = WindowSettings{};
    restoredPosition_ = position;
}

QString SettingsKeeper::save(WindowSettings current, const InputChoice& input) const {
    if (path_.isEmpty()) {
        return {};
    }
    // A file or the demo is for this run: the device stays the one last chosen.
    if (overrides_.input || input.kind != InputChoice::Kind::kDevice) {
        current.inputDevice = remembered_.inputDevice;
    }
    if (overrides_.handsFree) {
        current.handsFree = remembered_.handsFree;
    }
    if (overrides_.pictures) {
        current.pictureFolder = remembered_.pictureFolder;
        current.saveEveryFrame = remembered_.saveEveryFrame;
    }
    if (overrides_.recordingFolder) {
        current.recordingFolder = remembered_.recordingFolder;
    }
    // Only what changed since the restore makes the next start other than a first start.
    if (restoredPosition_) {
        WindowSettings sinceRestore = current;
        if (sinceRestore.windowPosition == restoredPosition_) {
            sinceRestore.windowPosition.reset();
        }
        if (sinceRestore == WindowSettings{}) {
            return {};
        }
    }
    return saveSettings(path_, current);
}

}  // namespace tarnview
