// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/canvas_view.h"

#include <QPaintEngine>
#include <QPainter>
#include <cmath>

namespace tarnview {

CanvasView::CanvasView(const Canvas& canvas, QWidget* parent)
    : QWidget(parent),
      canvas_(canvas),
      image_(canvas.width(), canvas.height(), QImage::Format_RGB32) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(canvas.width(), canvas.height());
    refresh();
}

void CanvasView::refresh() {
    copy(canvas_);
}

void CanvasView::showInstead(const Canvas& pixels) {
    if (pixels.width() == canvas_.width() && pixels.height() == canvas_.height()) {
        copy(pixels);
    }
}

void CanvasView::copy(const Canvas& canvas) {
    // Canvas pixels carry 0 in the top byte; Qt's RGB32 wants 0xFF there.
    const auto pixels = canvas.pixels();
    const int width = canvas.width();
    for (int y = 0; y < canvas.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
        const auto row =
            pixels.subspan(static_cast<std::size_t>(y * width), static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            line[x] = 0xFF000000U | row[static_cast<std::size_t>(x)];
        }
    }
    update();
}

void CanvasView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // At a whole scale every pixel becomes the same square, and nearest-neighbour keeps it
    // sharp; at 1.25 or 1.5 it would double some picture lines and not others.
    const qreal scale = painter.paintEngine()->paintDevice()->devicePixelRatio();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale != std::floor(scale));
    painter.drawImage(0, 0, image_);
}

}  // namespace tarnview
