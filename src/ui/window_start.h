// SPDX-License-Identifier: GPL-3.0-or-later
// What the window starts with: the remembered settings, the input, and which of them the
// command line chose for this run only.
#pragma once

#include <QString>

#include "sources/input_choice.h"
#include "ui/options.h"
#include "ui/settings.h"
#include "ui/settings_keeper.h"

namespace tarnview {

class MainWindow;

struct WindowStart {
    QString settingsPath;
    WindowSettings remembered;
    CommandLineOverrides overrides;
    InputChoice input;
    QString inputNote;  // why the remembered device is not the input; empty when it is
};

// Reads the settings file (a damaged one gives the defaults and a line on stderr) and picks the
// input: the command line's, otherwise the remembered device while it is still there.
WindowStart loadWindowStart(const WindowOptions& options);

// The remembered settings, then what the command line sets for this run on top of them.
void setUpWindow(MainWindow& window, const WindowOptions& options, const WindowStart& start);

}  // namespace tarnview
