// SPDX-License-Identifier: GPL-3.0-or-later
// The "Auto" check box on the offscreen platform: off at start, hands-free on with it, sliders
// and labels that follow what hands-free sets, and the user's own moves and clicks that win.
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/controls.h"
#include "engine/receiver.h"
#include "transmit/channel.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"
#include "ui/control_names.h"
#include "ui/main_window.h"

namespace tarnview {

class HandsFreeWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        receiver_ = std::make_unique<Receiver>();
        window_ = std::make_unique<MainWindow>(*receiver_);
        window_->show();
    }
    void cleanup() {
        window_.reset();
        receiver_.reset();
    }

    void autoStartsUncheckedAndSwitchesEveryPart() {
        auto* box = control<QCheckBox>(kAutoCheckBoxId);
        QCOMPARE(box->text(), QStringLiteral("Auto"));
        QVERIFY(!box->isChecked());
        QVERIFY(!receiver_->handsFree().settings().any());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        const HandsFreeSettings on = receiver_->handsFree().settings();
        QVERIFY(on.carrier && on.clock && on.frame);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QVERIFY(!receiver_->handsFree().settings().any());
    }

    // A sender 70 Hz high with a clock 0.1 % slow: the sliders move to the nearest steps and the
    // labels show the values hands-free found.
    void slidersAndLabelsFollowHandsFree() {
        window_->setHandsFree(true);
        const std::vector<std::int16_t> audio = simulateChannel(
            transmitFrames(smoothTestPicture(), 1, TransmitterSettings{.firstPacket = 3}),
            {.snrDb = 30.0, .carrierOffsetHz = 70.0, .clockRatio = 1.001, .seed = 2});
        window_->feedBlock(audio);
        const ReceptionSettings& state = receiver_->settings();
        QCOMPARE(control<QSlider>(kCarrierTuneSliderId)->value(), 13);
        QCOMPARE(control<QLabel>(kCarrierTuneLabelId)->text(),
                 QString::fromStdString(carrierTuneLabel(state)));
        QVERIFY(std::abs(tunedCarrierHz(state) - 1570.0) < 5.0);
        // Within a frame the correction still carries the term that moves the preamble onto the
        // sample grid, so the slider stands within a few steps of 1600 (0.1 %).
        const int clockPosition = control<QSlider>(kClockErrorSliderId)->value();
        QCOMPARE(clockPosition, clockErrorSliderPosition(state));
        QVERIFY(std::abs(clockPosition - 1600) <= 20);
        QCOMPARE(control<QLabel>(kClockErrorLabelId)->text(),
                 QString::fromStdString(clockErrorLabel(state)));
    }

    void theUsersSliderAndClickWin() {
        window_->setHandsFree(true);
        auto* clock = control<QSlider>(kClockErrorSliderId);
        clock->setFocus();
        QTest::keyClick(clock, Qt::Key_Left);
        QVERIFY(!receiver_->handsFree().settings().clock);
        QCOMPARE(receiver_->settings().clockCorrection, 1.0L / 400000.0L);

        auto* carrier = control<QSlider>(kCarrierTuneSliderId);
        carrier->setFocus();
        QTest::keyClick(carrier, Qt::Key_Right);
        QVERIFY(!receiver_->handsFree().settings().carrier);

        QTest::mouseClick(window_->area(), Qt::LeftButton, {}, QPoint(100, kPictureTop + 30));
        QCOMPARE(receiver_->pictureStage().syncCountdown(), 30);
        QVERIFY(!receiver_->handsFree().settings().frame);

        // Checking the box again hands every part back.
        window_->setHandsFree(false);
        window_->setHandsFree(true);
        const HandsFreeSettings on = receiver_->handsFree().settings();
        QVERIFY(on.carrier && on.clock && on.frame);
    }

    // The carrier slider takes the carrier one step (22.87 Hz) off, within the frequency
    // estimator's reach, so training keeps trusting the packets and nothing would ever search.
    void checkingAutoRetunesAtOnce() {
        window_->setHandsFree(true);
        const auto frameOfSignal = [this](int firstPacket) {
            window_->feedBlock(
                simulateChannel(transmitFrames(smoothTestPicture(), 1,
                                               TransmitterSettings{.firstPacket = firstPacket}),
                                {.snrDb = 30.0, .seed = 2}));
        };
        frameOfSignal(3);
        auto* box = control<QCheckBox>(kAutoCheckBoxId);
        QCOMPARE(box->checkState(), Qt::Checked);
        QCOMPARE(box->toolTip(), ReceiverArea::tipFor(kAutoCheckBoxId));  // its own, no "Yours now"

        auto* carrier = control<QSlider>(kCarrierTuneSliderId);
        carrier->setFocus();
        QTest::keyClick(carrier, Qt::Key_Right);
        QCOMPARE(box->checkState(), Qt::PartiallyChecked);
        QVERIFY(box->toolTip().contains(QStringLiteral("Carrier tune")));
        QVERIFY(!box->toolTip().contains(QStringLiteral("Clock error")));
        auto* clock = control<QSlider>(kClockErrorSliderId);
        clock->setFocus();
        QTest::keyClick(clock, Qt::Key_Left);
        QVERIFY(box->toolTip().contains(QStringLiteral("Clock error")));
        frameOfSignal(3);
        QVERIFY(std::abs(tunedCarrierHz(receiver_->settings()) - 1522.87) < 0.01);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(box->checkState(), Qt::Checked);
        QCOMPARE(box->toolTip(), ReceiverArea::tipFor(kAutoCheckBoxId));  // its own, no "Yours now"
        const HandsFreeSettings on = receiver_->handsFree().settings();
        QVERIFY(on.carrier && on.clock && on.frame);
        // Ten packets later the carrier is back on the sender's.
        const std::vector<std::int16_t> more = simulateChannel(
            transmitFrames(smoothTestPicture(), 1, TransmitterSettings{.firstPacket = 3}),
            {.snrDb = 30.0, .seed = 3});
        window_->feedBlock(std::span(more).first(10 * kSamplesPerPacket));
        QVERIFY(std::abs(tunedCarrierHz(receiver_->settings()) - 1500.0) < 2.0);

        // Unchecked, the box is off entirely; checked again, all on.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(box->checkState(), Qt::Unchecked);
        QVERIFY(!receiver_->handsFree().settings().any());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(box->checkState(), Qt::Checked);
    }

  private:
    template <typename T>
    T* control(const char* name) {
        auto* widget = window_->area()->control<T>(name);
        if (widget == nullptr) {
            qFatal("control %s missing or of the wrong kind", name);
        }
        return widget;
    }

    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace tarnview

QTEST_MAIN(tarnview::HandsFreeWindowTest)
#include "hands_free_window_test.moc"
