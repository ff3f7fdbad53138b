// SPDX-License-Identifier: GPL-3.0-or-later
// What the window remembers between runs and where: the settings file written when the window
// closes, without what the command line chose for this run only, and removed by a restore to the
// defaults so that the next start is a first start.
#pragma once

#include <QPoint>
#include <QString>
#include <optional>

#include "sources/input_choice.h"
#include "ui/settings.h"

namespace tarnview {

// Settings the command line gave for this run only: the remembered ones stay as they were
// unless the user changes the setting in the window.
struct CommandLineOverrides {
    bool input = false;
    bool handsFree = false;
    bool pictures = false;
    bool recordingFolder = false;
};

class SettingsKeeper {
  public:
    // Where to write (empty: nowhere), what was remembered, and which of it the command line
    // overrides for this run.
    void rememberIn(const QString& path, const WindowSettings& remembered,
                    CommandLineOverrides overrides);

    // The user chose this in the window: it is remembered from now on.
    void userChoseInput() { overrides_.input = false; }
    void userChoseHandsFree() { overrides_.handsFree = false; }
    void userChosePictures() { overrides_.pictures = false; }
    void userChoseRecordingFolder() { overrides_.recordingFolder = false; }

    // The window went back to the defaults and stands at `position`: the file goes, and closing
    // without a change since writes none.
    void restoredDefaults(QPoint position);

    // Writes the window's settings as they are now, `input` being the input it receives from.
    // Returns an error text, empty on success or when nothing is to be written.
    QString save(WindowSettings current, const InputChoice& input) const;

  private:
    QString path_;
    WindowSettings remembered_;
    CommandLineOverrides overrides_;
    std::optional<QPoint> restoredPosition_;
};

}  // namespace tarnview
