// SPDX-License-Identifier: GPL-3.0-or-later
// The Radio window: the whole span the radio receives as a spectrum and waterfall, with the
// channel marked, and a line saying how the radio is tuned. A click on a picture carrier asks
// for the dial that puts it at 1500 Hz in the audio.
#pragma once

#include <QPointer>
#include <QWidget>
#include <complex>
#include <memory>
#include <vector>

#include "iq/span_spectrum.h"
#include "sources/input_choice.h"

class QLabel;

namespace tarnview {

class RadioSource;
class SpectrumView;

class RadioWindow : public QWidget {
    Q_OBJECT

  public:
    explicit RadioWindow(QWidget* parent = nullptr);

    // Draws this radio's span from now on; nullptr: no radio is being received.
    void follow(RadioSource* radio);
    // The dial and mode the channel is marked at.
    void showTuning(const RadioTuning& tuning);
    SpectrumView* view() const { return view_; }

  public slots:
    void takeBlock(const std::shared_ptr<const std::vector<std::complex<float>>>& block,
                   double centreHz, double rate);

  signals:
    void tuneRequested(double dialHz, Sideband sideband);

  private:
    void showSpan();
    // The label's text, read out as its description as well.
    void showText(const QString& text);

    SpectrumView* view_ = nullptr;
    QLabel* tuningLabel_ = nullptr;
    SpanSpectrum spectrum_;
    std::vector<float> row_;
    QPointer<RadioSource> radio_;
    RadioTuning tuning_;
    double centreHz_ = 0;
    double rate_ = 0;
};

}  // namespace tarnview
