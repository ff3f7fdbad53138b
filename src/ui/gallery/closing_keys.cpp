// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gallery/closing_keys.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace tarnview {

// Gives a window one action with two shortcuts that calls its close(); the window owns the action,
// and the keys work whichever widget inside has the focus.
void closeOnEscapeAndCtrlW(QWidget* window) {
    auto* close = new QAction(window);
    close->setObjectName(QStringLiteral("closeWindow"));
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
}

}  // namespace tarnview
