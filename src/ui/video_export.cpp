// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/video_export.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>

#include "picture/recording_file.h"
#include "ui/error_box.h"
#include "ui/window_text.h"
#include "video/recording_video.h"
#include "video/video_error.h"
#include "video/video_format.h"

namespace tarnview {

namespace {

// Qt splits the filters at the double semicolons. The extension inside each pair of parentheses is
// also what withExtension searches for, so the two lists have to agree.
constexpr char kVideoFilters[] =
    "MP4 video, H.264 (*.mp4);;WebM video, VP9 (*.webm);;GIF animation (*.gif)";

// A name typed without one of the three extensions gets the one of the chosen filter.
QString withExtension(const QString& name, const QString& filter) {
    if (videoFormatForName(QFile::encodeName(name).toStdString())) {
        return name;
    }
    // The chosen filter is the whole text of one entry: "day" with "WebM video, VP9 (*.webm)"
    // contains no ".mp4", matches ".webm" and becomes "day.webm".
    for (const char* extension : {".mp4", ".webm", ".gif"}) {
        if (filter.contains(QLatin1String(extension))) {
            return name + QLatin1String(extension);
        }
    }
    return name;
}

}  // namespace

QString askVideoExportWithDialog(QWidget* parent, VideoExportQuestion question,
                                 const QString& start) {
    if (question == VideoExportQuestion::kRecording) {
        return QFileDialog::getOpenFileName(
            parent, QStringLiteral("Export recording to video: the recording"), start,
            QStringLiteral("Recordings (*.tv);;All files (*)"));
    }
    QString filter;
    const QString name = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Export recording to video: the video file"), start,
        QString::fromLatin1(kVideoFilters), &filter);
    // An empty name means the dialog was cancelled and must stay empty; with an extension added it
    // would pass for an answer.
    return name.isEmpty() ? name : withExtension(name, filter);
}

VideoExportOutcome exportRecordingToVideo(QWidget* parent, const VideoExportChooser& chooser,
                                          const QString& folder) {
    const QString recording = chooser(VideoExportQuestion::kRecording, folder);
    if (recording.isEmpty()) {
        return {};
    }
    const QFileInfo source(recording);
    // Only the last suffix is replaced, so "a.b.tv" is offered as "a.b.mp4" in the recording's own
    // folder.
    const QString video =
        chooser(VideoExportQuestion::kVideo,
                source.absoluteDir().filePath(source.completeBaseName() + QStringLiteral(".mp4")));
    if (video.isEmpty()) {
        return {};
    }
    // The division drops a record cut short, so three records and 100 bytes count as 3. A missing
    // file has size 0, and the export is still tried so that the exporter words the error.
    const auto records = static_cast<int>(source.size() / static_cast<qint64>(kRecordBytes));
    QProgressDialog progress(QStringLiteral("Exporting %1…").arg(QFileInfo(video).fileName()),
                             QStringLiteral("Cancel"), 0, records, parent);
    // A window-modal progress dialog processes events inside setValue(), so events can run from
    // the progress callback as well as from the stop callback.
    progress.setWindowModality(Qt::WindowModal);
    // Qt shows the dialog only if it expects the work to take longer than this many milliseconds,
    // so a short export does not flash one up.
    progress.setMinimumDuration(500);
    // The dialog keeps the window drawn and its Cancel button working between frames.
    const RecordingVideoRequest request{
        .recording = QFile::encodeName(recording).toStdString(),
        .video = QFile::encodeName(video).toStdString(),
        .speed = 1.0,
        .stop =
            [&progress] {
                // Events have to run before the question is asked: a click on Cancel still waiting
                // in the queue would otherwise be noticed only at a later call.
                QApplication::processEvents();
                return progress.wasCanceled();
            },
        .progress = [&progress](int frames) { progress.setValue(frames); }};
    try {
        // A cancelled export returns here like a finished one, without throwing, so the dialog is
        // what tells the two apart.
        const int frames = exportRecordingVideo(request);
        // Asked before reset(), which forgets a cancel.
        const bool cancelled = progress.wasCanceled();
        progress.reset();
        if (cancelled) {
            return {QStringLiteral("Export to video cancelled; nothing written"), false};
        }
        return {QStringLiteral("%1 frames exported to %2").arg(frames).arg(video), false};
    } catch (const VideoError& error) {
        // Takes the progress dialog down before the error box opens over the same window.
        progress.reset();
        const QString text =
            QStringLiteral("Export to video failed: %1").arg(QString::fromStdString(error.what()));
        logLine(text);
        showErrorBox(text);
        return {text, true};
    }
}

}  // namespace tarnview
