#include "ui/questions.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>

namespace tarnview {
namespace {

const char* questionTitle(Question question) {
    switch (question) {
        case Question::kAudioFile:
            return "Open audio file";
        case Question::kRecording:
            return "Export recording to PNG: the recording";
        case Question::kExportFolder:
            return "Export recording to PNG: the folder for frame-0001.png, ...";
        case Question::kPictureFile:
            return "Save picture";
        case Question::kPictureFolder:
            return "Picture folder";
        case Question::kUdpAddress:
            return "Network (UDP): listen on [HOST:]PORT";
        case Question::kUdpRate:
            return "Network (UDP): the sender's sample rate in Hz";
    }
    return "";
}

}  // namespace

QString askWithDialog(QWidget* parent, Question question, const QString& start) {
    const QString title = QString::fromLatin1(questionTitle(question));
    switch (question) {
        case Question::kAudioFile:
            return QFileDialog::getOpenFileName(
                parent, title, start,
                QStringLiteral(
                    "Audio files (*.wav *.flac *.ogg *.mp3 *.aiff *.au);;All files (*)"));
        case Question::kRecording:
            return QFileDialog::getOpenFileName(parent, title, start,
                                                QStringLiteral("Recordings (*.tv);;All files (*)"));
        case Question::kPictureFile:
            return QFileDialog::getSaveFileName(parent, title, start,
                                                QStringLiteral("PNG pictures (*.png)"));
        case Question::kUdpAddress:
        case Question::kUdpRate:
            return QInputDialog::getText(parent, QStringLiteral("Network (UDP)"), title,
                                         QLineEdit::Normal, start);
        case Question::kExportFolder:
        case Question::kPictureFolder:
            break;
    }
    return QFileDialog::getExistingDirectory(parent, title, start);
}

}  // namespace tarnview
