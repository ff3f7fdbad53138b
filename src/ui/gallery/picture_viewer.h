// SPDX-License-Identifier: GPL-3.0-or-later
// One saved picture large, in a window of its own: scaled smoothly to fill the window at the
// picture's proportions, on a dark surround.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace tarnview {

class PictureViewer : public QWidget {
    Q_OBJECT

  public:
    // Three times the 256 x 192 saved picture, so that a 128 x 96 frame fills most of a screen.
    static constexpr int kStartScale = 3;

    explicit PictureViewer(QWidget* parent = nullptr);

    // Reads the picture; false, showing nothing new, when it cannot be read.
    bool showPicture(const QString& path);
    const QString& path() const { return path_; }
    const QImage& picture() const { return picture_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString path_;
    QImage picture_;
};

}  // namespace tarnview
