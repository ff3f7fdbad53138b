// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver area: the 580 x 520 pixels below the menu bar that hold the picture, the
// diagnostic displays, the sliders, buttons and labels, each at its fixed place and found by its
// object name (control_names.h). It shows them and reports clicks; what the controls do to the
// receiver is wired in ReceiverControls.
#pragma once

#include <QLatin1String>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "core/canvas.h"

namespace tarnview {

inline constexpr int kWindowWidth = 580;
inline constexpr int kWindowHeight = 520;

// What the four graphic areas show; the canvases must outlive the area.
struct AreaCanvases {
    const Canvas* picture = nullptr;
    const Canvas* waterfall = nullptr;
    const Canvas* levelBar = nullptr;
    const Canvas* frequencyChart = nullptr;
};

class ReceiverArea : public QWidget {
    Q_OBJECT

  public:
    ReceiverArea(const AreaCanvases& canvases, QWidget* parent);

    // The control of this object name when it is a T; nullptr otherwise.
    template <typename T = QWidget>
    T* control(const char* name) const {
        return findChild<T*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    }

    // The graphic areas take their canvases' current pixels.
    void refreshDisplays();

    // A long text is shortened to the status label and shown whole as its tooltip; `hover`,
    // when given, is the tooltip instead (a recording's whole path).
    void showStatus(const QString& text, const QString& hover = {});
    // A label's text, which the design's box may be too narrow for: then it is whole in the
    // tooltip.
    void showLabel(const char* name, const QString& text);
    // What the control of this object name is for, as its tooltip says.
    static QString tipFor(const char* name);
    // The words of the control's object name without its role, which assistive technology
    // announces itself: kClockErrorSliderId is "Clock error".
    static QString accessibleNameFor(const char* name);
    // The whole text of the status label, which may show it shortened.
    QString statusText() const { return statusText_; }

  signals:
    // A left click in the area, in area coordinates; over a graphic area too, which takes no
    // mouse input of its own.
    void clicked(QPoint at);

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void build(const AreaCanvases& canvases);
    // The Tuning title in the link colour of the palette the area has now.
    void colourTuningTitle();
    void showCursorFor(QPoint at);

    QString statusText_;
};

}  // namespace tarnview
