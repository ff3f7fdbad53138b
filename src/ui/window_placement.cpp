// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_placement.h"

#include <algorithm>

namespace tarnview {

WindowPlacement placeWindow(QSize content, QPoint wanted, QRect available, QMargins frame) {
    const QRect inside = available.marginsRemoved(frame);
    const QSize size(std::max(1, std::min(content.width(), inside.width())),
                     std::max(1, std::min(content.height(), inside.height())));
    // The far edge first, so that when both cannot hold the near edge (title bar, menus) wins.
    const int x = std::max(inside.left(), std::min(wanted.x(), inside.right() + 1 - size.width()));
    const int y = std::max(inside.top(), std::min(wanted.y(), inside.bottom() + 1 - size.height()));
    return {QRect(QPoint(x, y), size)};
}

}  // namespace tarnview
