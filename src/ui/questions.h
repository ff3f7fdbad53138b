// SPDX-License-Identifier: GPL-3.0-or-later
// What a menu entry asks the user before it acts, and the dialogs that ask it.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tarnview {

enum class Question {
    kAudioFile,
    kRecording,
    kExportFolder,
    kPictureFile,
    kPictureFolder,
    kRecordingFolder,
    kUdpInput,         // UdpAnswer's text
    kRestoreDefaults,  // any answer confirms
};

// The UDP input as one question: where to listen and the sender's rate, with why the last
// answer was refused. Its text is "[HOST:]PORT RATE", then a line with the problem if any.
struct UdpAnswer {
    QString address;
    QString rate;
    QString problem;

    QString text() const;
    static UdpAnswer parse(const QString& text);
};

// The answer, or empty when the user cancelled; `start` is where the dialog opens.
using Chooser = std::function<QString(Question question, const QString& start)>;

// A file, folder or text dialog over `parent`, titled for the question.
QString askWithDialog(QWidget* parent, Question question, const QString& start);

}  // namespace tarnview
