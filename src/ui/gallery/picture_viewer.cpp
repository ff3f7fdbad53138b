// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gallery/picture_viewer.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include "ui/gallery/closing_keys.h"

namespace tarnview {

// Shows one picture at a time, scaled to the window. showPicture() reads the file and keeps the
// image, update() asks for a repaint, and paintEvent() fits that image to whatever size the window
// has by then.
PictureViewer::PictureViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("pictureViewer"));
    setMinimumSize(128, 96);
    closeOnEscapeAndCtrlW(this);
}

bool PictureViewer::showPicture(const QString& path) {
    QImage picture = QImageReader(path).read();
    if (picture.isNull()) {
        return false;
    }
    // Only the first picture sizes the window; later ones keep the size the user gave it. A failed
    // read returned above, leaving the old picture and path together.
    const bool first = picture_.isNull();
    path_ = path;
    picture_ = std::move(picture);
    setWindowTitle(QStringLiteral("Tarnview - %1").arg(QFileInfo(path).fileName()));
    if (first) {
        resize(sizeHint());
    }
    update();
    return true;
}

QSize PictureViewer::sizeHint() const {
    return picture_.isNull() ? QSize(256, 192) * kStartScale : picture_.size() * kStartScale;
}

void PictureViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(32, 32, 32));
    if (picture_.isNull()) {
        return;
    }
    // Fitted, then centred: 256 x 192 in an 800 x 500 window becomes about 667 x 500, with dark
    // strips left and right.
    QRect target(QPoint(0, 0), picture_.size().scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    // The frame has only 128 x 96 pixels: blocks of pixels would hide more than they show.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture_);
}

}  // namespace tarnview
