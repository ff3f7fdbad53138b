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
    kUdpAddress,  // [HOST:]PORT
    kUdpRate,     // in Hz
};

// The answer, or empty when the user cancelled; `start` is where the dialog opens.
using Chooser = std::function<QString(Question question, const QString& start)>;

// A file, folder or text dialog over `parent`, titled for the question.
QString askWithDialog(QWidget* parent, Question question, const QString& start);

}  // namespace tarnview
