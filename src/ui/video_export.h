// SPDX-License-Identifier: GPL-3.0-or-later
// File > Export recording to video…: asks for a recording and a video file, then runs the
// exporter `tarnview-cli export --video` runs, with a progress dialog that can cancel it.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tarnview {

enum class VideoExportQuestion {
    kRecording,  // the .tv file to read
    kVideo,      // the .mp4, .webm or .gif file to write
};

// The answer, or empty when the user cancelled; `start` is where the dialog opens.
using VideoExportChooser =
    std::function<QString(VideoExportQuestion question, const QString& start)>;

// The file dialogs for the two questions, over `parent`.
QString askVideoExportWithDialog(QWidget* parent, VideoExportQuestion question,
                                 const QString& start);

struct VideoExportOutcome {
    QString status;  // for the status line; empty when the user cancelled a question
    bool failed = false;
};

// Asks both questions and writes the video. A failure is shown in an error box and on
// standard error, and leaves no file behind.
VideoExportOutcome exportRecordingToVideo(QWidget* parent, const VideoExportChooser& chooser,
                                          const QString& folder);

}  // namespace tarnview
