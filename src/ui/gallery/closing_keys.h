// SPDX-License-Identifier: GPL-3.0-or-later
// The keys that close a secondary window, as in other desktop programs: Esc and Ctrl+W.
#pragma once

class QWidget;

namespace tarnview {

void closeOnEscapeAndCtrlW(QWidget* window);

}  // namespace tarnview
