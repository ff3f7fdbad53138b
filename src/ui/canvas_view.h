// SPDX-License-Identifier: GPL-3.0-or-later
// Shows one of the engine's canvases in the window; takes no mouse input, so the mouse over it
// reaches the window in window coordinates.
#pragma once

#include <QImage>
#include <QWidget>

#include "core/canvas.h"

namespace tarnview {

class CanvasView : public QWidget {
    Q_OBJECT

  public:
    CanvasView(const Canvas& canvas, QWidget* parent);

    // Takes the canvas's current pixels; the widget repaints them when the window next paints.
    void refresh();
    // Shows these pixels, of the same size, until the next refresh() takes the canvas's again.
    void showInstead(const Canvas& pixels);
    const QImage& image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void copy(const Canvas& pixels);

    const Canvas& canvas_;
    QImage image_;
};

}  // namespace tarnview
