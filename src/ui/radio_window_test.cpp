// SPDX-License-Identifier: GPL-3.0-or-later
// The Radio window on the offscreen platform, fed by a radio that hands over made-up samples: the
// span drawn where its frequencies are, and a click on a carrier that retunes the radio being
// received, in place when its span holds the new channel and by opening it again when not.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/receiver.h"
#include "sources/radio_source.h"
#include "ui/main_window.h"
#include "ui/radio_answer.h"
#include "ui/radio_dialog.h"
#include "ui/radio_window.h"
#include "ui/spectrum_view.h"

namespace tarnview {
namespace {

constexpr double kRate = 240000;
constexpr double kHzPerPixel = kRate / SpectrumView::kBins;  // 234.375: a 500 Hz dial step

// A radio that starts tuned as RadioSource tunes a device, and takes whatever it is fed.
class FakeRadio : public RadioSource {
  public:
    FakeRadio(const RadioTuning& tuning, bool startable, std::function<void()> starting)
        : RadioSource(tuning), startable_(startable), starting_(std::move(starting)) {}
    bool start() override {
        starting_();
        if (!startable_) {
            return refuseStart(QStringLiteral("usb_claim_interface error -6"));
        }
        beginFrontEnd(deviceCentreFor(tuning(), kRate), kRate);
        started_ = true;
        return true;
    }
    bool started() const { return started_; }
    // A carrier at this radio frequency, a fifth of a second of it.
    void sendCarrier(double radioHz) {
        const double offset = radioHz - centreHz();
        std::vector<std::complex<float>> samples(4000);
        for (int chunk = 0; chunk < 12; ++chunk) {
            for (std::size_t n = 0; n < samples.size(); ++n) {
                const double phase =
                    2 * std::numbers::pi * offset * static_cast<double>(sent_ + n) / kRate;
                samples[n] = std::complex<float>(std::polar(0.3, phase));
            }
            sent_ += samples.size();
            takeIq(samples);
        }
    }

  private:
    bool startable_;
    std::function<void()> starting_;
    bool started_ = false;
    std::size_t sent_ = 0;
    std::mt19937 random_{7};
};

// The column where the newest waterfall row is brightest.
int brightestColumn(const QImage& waterfall) {
    int best = 0;
    for (int x = 1; x < waterfall.width(); ++x) {
        if (qGray(waterfall.pixel(x, 0)) > qGray(waterfall.pixel(best, 0))) {
            best = x;
        }
    }
    return best;
}

}  // namespace

class RadioWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        receiver_ = std::make_unique<Receiver>();
        window_ = std::make_unique<MainWindow>(*receiver_);
        made_.clear();
        radios_.clear();
        refusedDial_ = 0;
        aloneAtEveryStart_ = true;
        window_->setSourceFactory([this](const InputChoice& choice) {
            made_.push_back(choice);
            // An rtl_tcp server serves one client: the radio before must be closed before this
            // one opens.
            const auto starting = [this] {
                const auto open = std::count_if(radios_.begin(), radios_.end(),
                                                [](const QPointer<FakeRadio>& radio) {
                                                    return radio != nullptr && radio->started();
                                                });
                aloneAtEveryStart_ = aloneAtEveryStart_ && open == 0;
            };
            auto radio = std::make_unique<FakeRadio>(choice.radio,
                                                     choice.radio.dialHz != refusedDial_, starting);
            radios_.emplace_back(radio.get());
            SourceChoice made;
            made.source = std::move(radio);
            return made;
        });
        InputChoice radio{InputChoice::Kind::kRtlTcp, QStringLiteral("127.0.0.1:1234")};
        radio.radio.dialHz = 14230000;
        QCOMPARE(window_->switchInput(radio), QString());
        window_->findChild<QAction*>(QStringLiteral("showRadioWindow"))->trigger();
        QVERIFY(window_->radioWindow() != nullptr);
        view_ = window_->radioWindow()->view();
    }
    void cleanup() {
        window_.reset();
        receiver_.reset();
    }

    void aClickedCarrierIsTunedToInPlace() {
        // The device sits 30 kHz below the dial; a carrier 220 bins above the centre.
        const double centre = 14200000;
        const double carrier = centre + 220 * kHzPerPixel;
        radios_.back()->sendCarrier(carrier);
        QCOMPARE(brightestColumn(view_->waterfall()), SpectrumView::kBins / 2 + 220);
        QCOMPARE(view_->frequencyAt(SpectrumView::kBins / 2 + 220), carrier);

        QTest::mouseClick(view_, Qt::LeftButton, {}, QPoint(SpectrumView::kBins / 2 + 220, 200));
        // carrier - 1500 Hz = 14250062.5, to the nearest 500 Hz.
        QCOMPARE(window_->input().radio.dialHz, 14250000.0);
        QCOMPARE(radios_.back()->tuning().dialHz, 14250000.0);
        QCOMPARE(made_.size(), std::size_t{1});
        QVERIFY2(window_->windowTitle().endsWith(QStringLiteral("at 14250.000 kHz USB")),
                 qPrintable(window_->windowTitle()));
        auto* label = window_->radioWindow()->findChild<QLabel*>(QStringLiteral("radioTuning"));
        QVERIFY2(label->text().startsWith(QStringLiteral("Dial 14250.000 kHz USB; span 240 kHz "
                                                         "around 14200.000 kHz")),
                 qPrintable(label->text()));
        // A click right of the last column, or with another button, tunes nothing.
        QTest::mouseClick(view_, Qt::RightButton, {}, QPoint(100, 200));
        QCOMPARE(window_->input().radio.dialHz, 14250000.0);
    }

    void aCarrierBeyondTheSpanOpensTheRadioAgain() {
        radios_.back()->sendCarrier(14200000);
        // Near the span's edge the device's own filter rolls off: the radio is retuned.
        const int column = SpectrumView::kBins - 4;
        const double carrier = *view_->frequencyAt(column);
        QTest::mouseClick(view_, Qt::LeftButton, {}, QPoint(column, 10));
        QCOMPARE(made_.size(), std::size_t{2});
        QVERIFY(aloneAtEveryStart_);
        const double dial = std::round((carrier - 1500) / 500) * 500;
        QCOMPARE(made_.back().radio.dialHz, dial);
        QCOMPARE(window_->input().radio.dialHz, dial);
        QVERIFY(radios_.front() == nullptr);
        // The window draws the new radio's span, centred 30 kHz below its dial.
        radios_.back()->sendCarrier(dial + 1500);
        QCOMPARE(view_->frequencyAt(SpectrumView::kBins / 2), dial - 30000);
        QCOMPARE(brightestColumn(view_->waterfall()),
                 SpectrumView::kBins / 2 + static_cast<int>(std::lround(31500 / kHzPerPixel)));

        // A dial the radio will not open at: the one before comes back as it was, and is drawn.
        refusedDial_ = std::round((*view_->frequencyAt(2) - 1500) / 500) * 500;
        QTest::mouseClick(view_, Qt::LeftButton, {}, QPoint(2, 10));
        QCOMPARE(made_.size(), std::size_t{4});
        QCOMPARE(made_[2].radio.dialHz, refusedDial_);
        QVERIFY(made_[3] == made_[1]);
        QVERIFY(aloneAtEveryStart_);
        QVERIFY2(window_->statusText() ==
                     QStringLiteral("Tuning unchanged: usb_claim_interface error -6"),
                 qPrintable(window_->statusText()));
        QCOMPARE(window_->input().radio.dialHz, dial);
        radios_.back()->sendCarrier(dial + 1500);
        QCOMPARE(brightestColumn(view_->waterfall()),
                 SpectrumView::kBins / 2 + static_cast<int>(std::lround(31500 / kHzPerPixel)));
    }

    // The real dialog, filled in as a user would while it waits for an answer.
    void theDialogGivesBackWhatWasTyped() {
        RadioAnswer start = RadioAnswer::from(defaultRadioChoice());
        start.problem = QStringLiteral("127.0.0.1:1234: the server closed the connection");
        QString seenProblem;
        QStringList deviceTexts;  // the device field after each change of kind
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            seenProblem = dialog->findChild<QLabel*>(QStringLiteral("radioProblem"))->text();
            const QList<QComboBox*> boxes = dialog->findChildren<QComboBox*>();
            QComboBox* kind = boxes[0];
            QComboBox* device = boxes[1];
            QComboBox* mode = boxes[2];
            deviceTexts << device->currentText();
            kind->setCurrentIndex(1);
            deviceTexts << device->currentText();
            device->setEditText(QStringLiteral("driver=audio"));
            kind->setCurrentIndex(0);
            deviceTexts << device->currentText();
            kind->setCurrentIndex(1);
            deviceTexts << device->currentText();
            const QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
            for (QLineEdit* field : fields) {
                if (field->text() == QLatin1String("14230.000 kHz")) {
                    field->setText(QStringLiteral("7.04 MHz"));
                } else if (field->text() == QLatin1String("auto")) {
                    field->setText(QStringLiteral("20"));
                }
            }
            mode->setCurrentIndex(1);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        const std::optional<RadioAnswer> answer =
            askRadioInput(nullptr, QStringLiteral("Radio (SDR)"), start);
        QCOMPARE(seenProblem, start.problem);
        // Each kind keeps its own text: a server address is no device argument.
        QCOMPARE(deviceTexts,
                 (QStringList{QStringLiteral("127.0.0.1:1234"), QStringLiteral("driver=rtlsdr"),
                              QStringLiteral("127.0.0.1:1234"), QStringLiteral("driver=audio")}));
        QVERIFY(answer);
        QVERIFY(*answer == (RadioAnswer{QStringLiteral("sdr"), QStringLiteral("driver=audio"),
                                        QStringLiteral("7.04 MHz"), QStringLiteral("lsb"),
                                        QStringLiteral("20"), QStringLiteral("0"), QString(),
                                        QStringLiteral("off"), QString()}));

        QTimer::singleShot(0, this, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            dialog->reject();
        });
        QVERIFY(!askRadioInput(nullptr, QStringLiteral("Radio (SDR)"), *answer));
    }

  private:
    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<MainWindow> window_;
    SpectrumView* view_ = nullptr;
    std::vector<InputChoice> made_;
    std::vector<QPointer<FakeRadio>> radios_;
    double refusedDial_ = 0;
    bool aloneAtEveryStart_ = true;
};

}  // namespace tarnview

QTEST_MAIN(tarnview::RadioWindowTest)
#include "radio_window_test.moc"
