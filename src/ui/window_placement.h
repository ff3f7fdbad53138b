// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window goes on its screen and how big it may be: as it was left when that is on the
// screen, always with the title bar and menus inside the available area, and smaller than its
// content (which then scrolls) on a screen too small for it.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tarnview {

struct WindowPlacement {
    QRect client;  // the content's rectangle, without the frame
};

// `content`: the size the window wants; `wanted`: the content's corner it should have;
// `available`: the screen's area for windows; `frame`: what the window manager adds around the
// content (title bar on top). The result lies with its frame inside `available`, top-left first:
// a window larger than the screen keeps its title bar and menus and loses its bottom-right.
WindowPlacement placeWindow(QSize content, QPoint wanted, QRect available, QMargins frame);

}  // namespace tarnview
