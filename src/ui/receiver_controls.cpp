// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver_controls.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <cstdio>
#include <functional>

#include "engine/controls.h"
#include "engine/hands_free.h"
#include "ui/control_names.h"
#include "ui/mixer.h"
#include "ui/receiver_area.h"
#include "ui/window_text.h"

namespace tarnview {
namespace {

// The value a slider action leaves behind: sliderPosition() already holds it when
// actionTriggered is emitted, for drags, keys and clicks in the channel alike.
void onSliderAction(QSlider* slider, QObject* context, std::function<void(int)> apply) {
    QObject::connect(slider, &QSlider::actionTriggered, context,
                     [slider, apply = std::move(apply)](int) { apply(slider->sliderPosition()); });
}

}  // namespace

ReceiverControls::ReceiverControls(ReceiverArea& area, Receiver& receiver, QObject* parent)
    : QObject(parent),
      area_(area),
      receiver_(receiver),
      mixerProgram_(QString::fromLatin1(kMixerProgram)),
      equaliserButton_(area.control<QPushButton>(kEqualiserButtonId)),
      mixerButton_(area.control<QPushButton>(kMixerButtonId)),
      colourOffButton_(area.control<QPushButton>(kColourOffButtonId)),
      saveVideoButton_(area.control<QPushButton>(kSaveVideoButtonId)),
      correlatorOffButton_(area.control<QPushButton>(kCorrelatorOffButtonId)),
      negativeModulation_(area.control<QCheckBox>(kNegativeModulationId)),
      auto_(area.control<QCheckBox>(kAutoCheckBoxId)),
      clockErrorSlider_(area.control<QSlider>(kClockErrorSliderId)),
      clockErrorLabel_(area.control<QLabel>(kClockErrorLabelId)),
      carrierTuneSlider_(area.control<QSlider>(kCarrierTuneSliderId)),
      carrierTuneLabel_(area.control<QLabel>(kCarrierTuneLabelId)),
      saturationSlider_(area.control<QSlider>(kSaturationSliderId)),
      saturationLabel_(area.control<QLabel>(kSaturationLabelId)) {
    connectControls();
}

void ReceiverControls::connectControls() {
    ReceptionSettings& state = receiver_.settings();
    // A slider the user moves is the user's choice, also while hands-free is on.
    onSliderAction(clockErrorSlider_, this, [this, &state](int position) {
        receiver_.handsFree().userSetClock();
        clockErrorLabel_->setText(fromStd(applyClockErrorSlider(state, position)));
        showAutoBox();
    });
    onSliderAction(carrierTuneSlider_, this, [this, &state](int position) {
        receiver_.handsFree().userTunedCarrier();
        carrierTuneLabel_->setText(fromStd(applyCarrierTuneSlider(state, position)));
        showAutoBox();
    });
    onSliderAction(saturationSlider_, this, [this, &state](int position) {
        saturationLabel_->setText(fromStd(applySaturationSlider(state, position)));
    });
    connect(equaliserButton_, &QPushButton::clicked, this, [&state] { toggleEqualiser(state); });
    connect(colourOffButton_, &QPushButton::clicked, this, [&state] { toggleColour(state); });
    connect(correlatorOffButton_, &QPushButton::clicked, this,
            [&state] { toggleCorrelator(state); });
    connect(negativeModulation_, &QCheckBox::clicked, this,
            [&state] { toggleNegativeModulation(state); });
    connect(auto_, &QCheckBox::clicked, this, &ReceiverControls::handsFreeChosen);
    connect(saveVideoButton_, &QPushButton::clicked, this, &ReceiverControls::toggleRecording);
    connect(mixerButton_, &QPushButton::clicked, this, [this] {
        if (!startMixer(mixerProgram_, mixerArguments_)) {
            const QString text = QStringLiteral("Mixer: %1 could not be started; is it installed?")
                                     .arg(mixerProgram_);
            area_.showStatus(text);
            logLine(text);
        }
    });
    connect(&area_, &ReceiverArea::clicked, this, &ReceiverControls::alignFrameAt);
}

void ReceiverControls::setMixerCommand(const QString& program, const QStringList& arguments) {
    mixerProgram_ = program;
    mixerArguments_ = arguments;
}

void ReceiverControls::setHandsFree(bool on) {
    receiver_.handsFree().setSettings(on ? HandsFreeSettings::all() : HandsFreeSettings{});
    handsFreeChosen_ = on;
    showAutoBox();
}

void ReceiverControls::alignFrameAt(QPoint at) {
    if (clickPicture(receiver_.pictureStage(), at.x(), at.y())) {
        receiver_.handsFree().userAlignedFrame();
        showAutoBox();
    }
}

void ReceiverControls::apply(const WindowSettings& settings) {
    ReceptionSettings& state = receiver_.settings();
    // The clock first: the carrier tune takes the clock error of the moment it is set.
    clockErrorSlider_->setValue(settings.clockErrorPosition);
    clockErrorLabel_->setText(fromStd(applyClockErrorSlider(state, settings.clockErrorPosition)));
    carrierTuneSlider_->setValue(settings.carrierTunePosition);
    carrierTuneLabel_->setText(
        fromStd(applyCarrierTuneSlider(state, settings.carrierTunePosition)));
    saturationSlider_->setValue(settings.saturationPosition);
    saturationLabel_->setText(fromStd(applySaturationSlider(state, settings.saturationPosition)));

    const auto setToggle = [&state](QAbstractButton* button, bool on,
                                    void (*toggle)(ReceptionSettings&)) {
        if (button->isChecked() != on) {
            toggle(state);
            button->setChecked(on);
        }
    };
    setToggle(equaliserButton_, settings.equaliserOn, toggleEqualiser);
    setToggle(colourOffButton_, settings.colourOff, toggleColour);
    setToggle(correlatorOffButton_, settings.correlatorOff, toggleCorrelator);
    setToggle(negativeModulation_, settings.negativeModulation, toggleNegativeModulation);
    setHandsFree(settings.handsFree);
}

void ReceiverControls::read(WindowSettings& settings) const {
    settings.clockErrorPosition = clockErrorSlider_->value();
    settings.carrierTunePosition = carrierTuneSlider_->value();
    settings.saturationPosition = saturationSlider_->value();
    settings.equaliserOn = equaliserButton_->isChecked();
    settings.colourOff = colourOffButton_->isChecked();
    settings.correlatorOff = correlatorOffButton_->isChecked();
    settings.negativeModulation = negativeModulation_->isChecked();
    settings.handsFree = handsFreeChosen_;
}

void ReceiverControls::packetCompleted(const PacketReport& report) {
    area_.showLabel(kFrequencyLabelId, fromView(report.frequencyLabel));
    showRecordingState();
    showHandsFreeSettings();
}

// Partly checked while the user holds a part that Auto was asked to set, naming the parts;
// a click then checks it, which hands every part back. Only Auto itself can leave the box
// partly checked, so a click on an unchecked box checks it.
void ReceiverControls::showAutoBox() {
    const HandsFreeSettings& parts = receiver_.handsFree().settings();
    QStringList yours;
    if (handsFreeChosen_) {
        if (!parts.carrier) {
            yours << QStringLiteral("Carrier tune");
        }
        if (!parts.clock) {
            yours << QStringLiteral("Clock error");
        }
        if (!parts.frame) {
            yours << QStringLiteral("the frame (a click on the picture)");
        }
    }
    const Qt::CheckState state = !handsFreeChosen_ ? Qt::Unchecked
                                 : yours.isEmpty() ? Qt::Checked
                                                   : Qt::PartiallyChecked;
    if (auto_->checkState() != state) {
        auto_->setTristate(state == Qt::PartiallyChecked);
        auto_->setCheckState(state);
    }
    const QString tip = yours.isEmpty()
                            ? ReceiverArea::tipFor(kAutoCheckBoxId)
                            : QStringLiteral("Yours now: %1. Check Auto to hand it back.")
                                  .arg(yours.join(QStringLiteral(", ")));
    if (auto_->toolTip() != tip) {
        auto_->setToolTip(tip);
    }
}

// Programmatic positions emit no slider action, so this never counts as the user's choice.
void ReceiverControls::showHandsFreeSettings() {
    const HandsFreeSettings& settings = receiver_.handsFree().settings();
    const ReceptionSettings& state = receiver_.settings();
    if (settings.clock) {
        clockErrorSlider_->setValue(clockErrorSliderPosition(state));
        clockErrorLabel_->setText(fromStd(clockErrorLabel(state)));
    }
    if (settings.carrier) {
        carrierTuneSlider_->setValue(carrierTuneSliderPosition(state));
        carrierTuneLabel_->setText(fromStd(carrierTuneLabel(state)));
    }
}

void ReceiverControls::toggleRecording() {
    receiver_.recorder().toggleRecording();
    showRecordingState();
}

void ReceiverControls::showRecordingState() {
    const Recorder& recorder = receiver_.recorder();
    // The label shows the recorder's news; other news (a picture not saved, a new input) stays
    // until the recorder has some.
    const QString news = fromView(recorder.label());
    if (news != recorderLabelShown_) {
        recorderLabelShown_ = news;
        // The label names the file; the pointer on it shows the whole path. A failure is shown
        // whole instead.
        const std::string& path = recorder.path();
        const bool failed = recorder.failures() > failuresLogged_;
        area_.showStatus(
            news, path.empty() || failed ? QString() : QFileInfo(fromStd(path)).absoluteFilePath());
    }
    // The label is overwritten by the next recording; the log keeps what went wrong.
    if (recorder.failures() > failuresLogged_) {
        failuresLogged_ = recorder.failures();
        const std::string_view label = recorder.label();
        std::fprintf(stderr, "tarnview: %.*s\n", static_cast<int>(label.size()), label.data());
    }
    saveVideoButton_->setText(recorder.recordingOn()    ? QStringLiteral("Close file")
                              : recorder.path().empty() ? QStringLiteral("Save video")
                                                        : QStringLiteral("Record"));
    // Pressed exactly while a file is open: a recording that failed has ended.
    saveVideoButton_->setChecked(receiver_.recorder().recordingOn());
}

}  // namespace tarnview
