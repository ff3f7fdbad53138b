// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one way of reporting an error: a message box with the text and an OK button,
// no owner and no title of its own, modal and in front. Without a screen (the offscreen or
// minimal platform) it shows nothing and returns at once; callers print the text to stderr.
#pragma once

#include <QString>

namespace tarnview {

void showErrorBox(const QString& text);

}  // namespace tarnview
