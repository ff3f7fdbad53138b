// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/error_box.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace tarnview {

void showErrorBox(const QString& text) {
    // Without a screen nobody can press OK: the text has gone to stderr, and the box would
    // only hold the program forever.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
}

}  // namespace tarnview
