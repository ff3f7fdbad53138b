// SPDX-License-Identifier: GPL-3.0-or-later
// Where the X server really has the window and the frame the window manager put around it.
// Qt's own idea of both is off by the frame under some window managers (it takes the frame's
// corner for the content's), which is fine for putting a window back where Qt read it, but not
// for keeping its title bar on the screen.
#pragma once

#include <QRect>
#include <optional>

class QWidget;

namespace tarnview {

struct X11Frame {
    QRect content;  // in Qt's logical pixels
    QRect frame;    // the window manager's frame around it; the content itself without one
};

// Nothing off X11 or before the window exists on the server.
std::optional<X11Frame> x11Frame(const QWidget* window);

}  // namespace tarnview
