// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/spectrum_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "iq/span_spectrum.h"

namespace tarnview {
namespace {

// The scale drawn: from a little below the noise floor to a little above the strongest signal,
// so that both the floor's grain and a strong signal's shape show, and never so narrow that the
// noise alone fills it.
constexpr double kBelowFloorDb = 10;
constexpr double kAbovePeakDb = 3;
constexpr double kNarrowestRangeDb = 40;
// How fast the scale follows a new row: slow enough that fading does not flicker the colours.
constexpr double kScaleFollow = 0.05;

// Black through blue, cyan and yellow to white: weak to strong.
QRgb heat(double level) {
    const double x = std::clamp(level, 0.0, 1.0) * 4;
    const auto channel = [](double value) { return static_cast<int>(std::lround(value * 255)); };
    if (x < 1) {
        return qRgb(0, 0, channel(x));
    }
    if (x < 2) {
        return qRgb(0, channel(x - 1), 255);
    }
    if (x < 3) {
        return qRgb(channel(x - 2), 255, channel(3 - x));
    }
    return qRgb(255, 255, channel(x - 3));
}

}  // namespace

SpectrumView::SpectrumView(QWidget* parent)
    : QWidget(parent), waterfall_(kBins, kWaterfallHeight, QImage::Format_RGB32) {
    setObjectName(QStringLiteral("spectrumView"));
    setFixedSize(kBins, kSpectrumHeight + kWaterfallHeight);
    setCursor(Qt::CrossCursor);
    waterfall_.fill(Qt::black);
}

void SpectrumView::addRow(std::span<const float> powerDb, double centreHz, double rate) {
    if (powerDb.size() != kBins) {
        return;
    }
    if (rate != rate_ || centreHz != centreHz_) {
        clear();
    }
    centreHz_ = centreHz;
    rate_ = rate;
    latest_.assign(powerDb.begin(), powerDb.end());
    std::vector<float> sorted = latest_;
    std::nth_element(sorted.begin(), sorted.begin() + kBins / 2, sorted.end());
    const double median = sorted[kBins / 2];
    const double peak = *std::max_element(latest_.begin(), latest_.end());
    if (!hasScale_) {
        floorDb_ = median;
        peakDb_ = peak;
        hasScale_ = true;
    }
    floorDb_ += kScaleFollow * (median - floorDb_);
    // A new strong signal is shown whole at once; a faded one lets the scale down slowly.
    peakDb_ = std::max(peak, peakDb_ + kScaleFollow * (peak - peakDb_));
    // The waterfall moves down a row; the new one goes on top.
    const qsizetype rowBytes = waterfall_.bytesPerLine();
    std::memmove(waterfall_.scanLine(1), waterfall_.constScanLine(0),
                 static_cast<std::size_t>(rowBytes * (kWaterfallHeight - 1)));
    auto* top = reinterpret_cast<QRgb*>(waterfall_.scanLine(0));
    for (int bin = 0; bin < kBins; ++bin) {
        top[bin] = heat(levelOf(latest_[static_cast<std::size_t>(bin)]));
    }
    update();
}

void SpectrumView::setChannel(FrequencyRange channel, double dialHz) {
    channel_ = channel;
    dialHz_ = dialHz;
    update();
}

void SpectrumView::clear() {
    waterfall_.fill(Qt::black);
    latest_.clear();
    hasScale_ = false;
    update();
}

std::optional<double> SpectrumView::frequencyAt(int x) const {
    if (rate_ <= 0 || x < 0 || x >= kBins) {
        return std::nullopt;
    }
    return centreHz_ + binOffsetHz(static_cast<std::size_t>(x), kBins, rate_);
}

int SpectrumView::columnOf(double radioHz) const {
    return static_cast<int>(std::lround((radioHz - centreHz_) / rate_ * kBins)) + kBins / 2;
}

double SpectrumView::levelOf(float powerDb) const {
    const double bottom = floorDb_ - kBelowFloorDb;
    const double range = std::max(peakDb_ + kAbovePeakDb - bottom, kNarrowestRangeDb);
    return (powerDb - bottom) / range;
}

void SpectrumView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(0, 0, kBins, kSpectrumHeight, Qt::black);
    painter.drawImage(0, kSpectrumHeight, waterfall_);
    if (rate_ <= 0) {
        return;
    }
    // At least a pixel wide: on a wide span the channel is narrower than one bin.
    const int left = columnOf(channel_.lowHz);
    const int right = std::max(columnOf(channel_.highHz), left + 1);
    painter.fillRect(left, 0, right - left, height(), QColor(255, 255, 255, 60));
    painter.setPen(QColor(255, 80, 80));
    const int dial = columnOf(dialHz_);
    painter.drawLine(dial, 0, dial, height() - 1);
    if (latest_.empty()) {
        return;
    }
    QPainterPath line;
    for (int bin = 0; bin < kBins; ++bin) {
        const double level = std::clamp(levelOf(latest_[static_cast<std::size_t>(bin)]), 0.0, 1.0);
        const QPointF point(bin + 0.5, (kSpectrumHeight - 1) * (1 - level));
        if (bin == 0) {
            line.moveTo(point);
        } else {
            line.lineTo(point);
        }
    }
    painter.setPen(QColor(120, 255, 120));
    painter.drawPath(line);
}

void SpectrumView::mousePressEvent(QMouseEvent* event) {
    const std::optional<double> radioHz = frequencyAt(event->position().toPoint().x());
    if (event->button() != Qt::LeftButton || !radioHz) {
        QWidget::mousePressEvent(event);
        return;
    }
    emit clicked(*radioHz, rate_ / kBins);
}

}  // namespace tarnview
