// SPDX-License-Identifier: GPL-3.0-or-later
// A radio's whole span drawn two ways: the latest power spectrum as a line above, and the rows
// before it as a waterfall below, newest at the top, one pixel per bin across. The channel is
// shaded on both and the dial drawn as a line; a left click names the radio frequency under it.
#pragma once

#include <QImage>
#include <QWidget>
#include <optional>
#include <span>
#include <vector>

#include "iq/span_tuning.h"

namespace tarnview {

class SpectrumView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kBins = 1024;
    static constexpr int kSpectrumHeight = 128;
    static constexpr int kWaterfallHeight = 256;

    explicit SpectrumView(QWidget* parent = nullptr);

    // One row of kBins powers in dB, lowest frequency first, of the span `rate` wide around
    // `centreHz`.
    void addRow(std::span<const float> powerDb, double centreHz, double rate);
    void setChannel(FrequencyRange channel, double dialHz);
    // The rows drawn so far go: they belong to another span.
    void clear();

    // The radio frequency at the middle of column `x`; nothing before the first row.
    std::optional<double> frequencyAt(int x) const;
    // The waterfall as drawn, for whoever wants to look at it.
    const QImage& waterfall() const { return waterfall_; }

  signals:
    // A left click at this radio frequency, on a span drawn at `hzPerPixel`.
    void clicked(double radioHz, double hzPerPixel);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    int columnOf(double radioHz) const;
    // A power's place on the scale drawn: 0 at its bottom, 1 at its top.
    double levelOf(float powerDb) const;

    std::vector<float> latest_;
    QImage waterfall_;
    double centreHz_ = 0;
    double rate_ = 0;
    // The noise floor and the strongest signal, followed slowly so that the colours keep still.
    double floorDb_ = 0;
    double peakDb_ = 0;
    bool hasScale_ = false;
    FrequencyRange channel_;
    double dialHz_ = 0;
};

}  // namespace tarnview
