// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/radio_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "iq/span_tuning.h"
#include "sources/radio_source.h"
#include "ui/spectrum_view.h"

namespace tarnview {

// Shows the spectrum of the radio being received and turns a click on it into a request to tune.
// follow() connects a RadioSource, whose blocks reach takeBlock; they gather in spectrum_, and
// finished rows go on to view_. A click changes nothing here by itself: it emits tuneRequested,
// and the tuning on show changes only through showTuning. showSpan words the label from the radio,
// tuning and span held at that moment.
RadioWindow::RadioWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), spectrum_(SpectrumView::kBins) {
    setObjectName(QStringLiteral("radioWindow"));
    setWindowTitle(QStringLiteral("Radio - Tarnview"));
    auto* layout = new QVBoxLayout(this);
    tuningLabel_ = new QLabel(this);
    tuningLabel_->setObjectName(QStringLiteral("radioTuning"));
    tuningLabel_->setAccessibleName(QStringLiteral("Radio tuning"));
    layout->addWidget(tuningLabel_);
    view_ = new SpectrumView(this);
    view_->setAccessibleName(QStringLiteral("Spectrum and waterfall"));
    layout->addWidget(view_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(view_, &SpectrumView::clicked, this, [this](double radioHz, double hzPerPixel) {
        // The click gives the frequency of a carrier, so the dial is worked out from it for the
        // present sideband. The step depends on how many hertz a pixel covers.
        emit tuneRequested(dialForCarrier(radioHz, tuning_.sideband, dialStep(hzPerPixel)),
                           tuning_.sideband);
    });
    showSpan();
}

// Null ends the following. The old source is disconnected first, so that its blocks no longer mix
// with those of the new one.
void RadioWindow::follow(RadioSource* radio) {
    if (radio_ != nullptr) {
        radio_->disconnect(this);
    }
    radio_ = radio;
    spectrum_.reset();
    view_->clear();
    // A centre and rate of 0 mean that no block has come yet, so the first one counts as a new
    // span.
    centreHz_ = 0;
    rate_ = 0;
    if (radio != nullptr) {
        connect(radio, &RadioSource::iqBlock, this, &RadioWindow::takeBlock);
        showTuning(radio->tuning());
    }
    // Needed for null, where showTuning is not called and the label would still describe the old
    // radio.
    showSpan();
}

void RadioWindow::showTuning(const RadioTuning& tuning) {
    tuning_ = tuning;
    view_->setChannel(channelRange(tuning.dialHz, tuning.sideband), tuning.dialHz);
    showSpan();
}

void RadioWindow::takeBlock(const std::shared_ptr<const std::vector<std::complex<float>>>& block,
                            double centreHz, double rate) {
    if (!block) {
        return;
    }
    // Samples from before a retune belong to another span.
    if (centreHz != centreHz_ || rate != rate_) {
        spectrum_.reset();
        centreHz_ = centreHz;
        rate_ = rate;
        showSpan();
    }
    spectrum_.add(*block);
    // A block need not complete a row; until one is ready the view stays as it is.
    if (spectrum_.takeRow(row_)) {
        view_->addRow(row_, centreHz, rate);
    }
}

void RadioWindow::showSpan() {
    if (radio_ == nullptr && rate_ <= 0) {
        showText(
            QStringLiteral("No radio is being received: choose one with Receive > Radio (SDR)…"));
        return;
    }
    QString text = QStringLiteral("Dial %1").arg(describeTuning(tuning_));
    // Before the first block only the dial is shown. After it, a rate of 2400000 around 14230000
    // Hz reads "span 2400 kHz around 14230.000 kHz".
    if (rate_ > 0) {
        text += QStringLiteral("; span %1 kHz around %2 kHz")
                    .arg(rate_ / 1000, 0, 'f', 0)
                    .arg(centreHz_ / 1000, 0, 'f', 3);
    }
    showText(text + QStringLiteral(". Click a picture carrier to tune to it."));
}

void RadioWindow::showText(const QString& text) {
    tuningLabel_->setText(text);
    // The label's accessible name is fixed, so the changing text is passed to assistive tools as
    // its description.
    tuningLabel_->setAccessibleDescription(text);
}

}  // namespace tarnview
