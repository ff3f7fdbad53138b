// SPDX-License-Identifier: GPL-3.0-or-later
// What the receiver area's controls do: the sliders, toggles and Auto set the receiver's
// settings and show them, Save video records, Mixer starts the volume control, a click on the
// picture aligns the frame; after each packet the labels, the Save video button and the sliders
// hands-free moves follow the receiver.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include "engine/receiver.h"
#include "ui/settings.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tarnview {

class ReceiverArea;

class ReceiverControls : public QObject {
    Q_OBJECT

  public:
    // The area and the receiver must outlive the controls.
    ReceiverControls(ReceiverArea& area, Receiver& receiver, QObject* parent);

    void setMixerCommand(const QString& program, const QStringList& arguments);

    // Hands-free reception on or off, and the Auto check box with it.
    void setHandsFree(bool on);

    // Sliders, toggles and Auto as the user would set them; the rest of the settings is not
    // theirs.
    void apply(const WindowSettings& settings);
    // The same part of the settings, as the controls show it now.
    void read(WindowSettings& settings) const;

    // After each packet the receiver completed.
    void packetCompleted(const PacketReport& report);

  signals:
    // The user clicked the Auto check box.
    void handsFreeChosen(bool on);

  private:
    void connectControls();
    void alignFrameAt(QPoint at);
    void toggleRecording();
    void showRecordingState();
    void showHandsFreeSettings();
    void showAutoBox();

    ReceiverArea& area_;
    Receiver& receiver_;
    QString mixerProgram_;
    QStringList mixerArguments_;
    int failuresLogged_ = 0;  // recording failures already written to stderr
    QString recorderLabelShown_;
    bool handsFreeChosen_ = false;  // Auto checked, whatever parts the user took since

    QPushButton* equaliserButton_;
    QPushButton* mixerButton_;
    QPushButton* colourOffButton_;
    QPushButton* saveVideoButton_;
    QPushButton* correlatorOffButton_;
    QCheckBox* negativeModulation_;
    QCheckBox* auto_;
    QSlider* clockErrorSlider_;
    QLabel* clockErrorLabel_;
    QSlider* carrierTuneSlider_;
    QLabel* carrierTuneLabel_;
    QSlider* saturationSlider_;
    QLabel* saturationLabel_;
};

}  // namespace tarnview
