// SPDX-License-Identifier: GPL-3.0-or-later
// File > Export recording to video… as the window runs it: the questions, the video, and what a
// failed or cancelled export leaves.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdint>
#include <vector>

#include "picture/recording_file.h"
#include "ui/video_export.h"

namespace tarnview {

// Each test works in a temporary folder of its own and calls exportRecordingToVideo with an
// Answers object in place of the file dialogs. They compare the outcome's text and flag, and then
// what lies in the folder.
class VideoExportTest : public QObject {
    Q_OBJECT

  private slots:
    void writesTheVideoAndSaysWhere();
    void failureLeavesNoFileAndKeepsTheOlderOne();
    void cancelledQuestionsDoNothing();
    void cancelledExportWritesNothing();
};

namespace {

// Records of 256 x 192, each a different grey, and `extra` bytes of a record cut short.
void writeRecording(const QString& path, int records, int extra = 0) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int number = 0; number < records; ++number) {
        // The greys are 0, 40, 80 and so on. The byte would wrap from the eighth record on (7 * 40
        // = 280 becomes 24); the tests write five at most.
        std::vector<std::uint8_t> record(kRecordBytes, static_cast<std::uint8_t>(40 * number));
        // The width and height go over the first eight bytes of the grey, lowest byte first: 0, 1,
        // 0, 0 is 256 and 192, 0, 0, 0 is 192.
        const std::uint8_t header[8] = {0, 1, 0, 0, 192, 0, 0, 0};
        std::copy(std::begin(header), std::end(header), record.begin());
        file.write(reinterpret_cast<const char*>(record.data()),
                   static_cast<qint64>(record.size()));
    }
    // With `extra` at 0 the array is empty and the file ends on a whole record.
    file.write(QByteArray(extra, '\0'));
}

// Stands in for the user: holds the two answers given in advance, an empty one being a cancelled
// dialog, and notes where each question would have opened.
struct Answers {
    QString recording;
    QString video;
    QStringList asked;

    VideoExportChooser chooser() {
        // The closure keeps a pointer to this object, so the Answers must outlive the chooser and
        // must not be moved while it is in use.
        return [this](VideoExportQuestion question, const QString& start) {
            asked << start;
            return question == VideoExportQuestion::kRecording ? recording : video;
        };
    }
};

}  // namespace

void VideoExportTest::writesTheVideoAndSaysWhere() {
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("NBTV_12-17-2026_120000.tv"));
    writeRecording(recording, 3);
    Answers answers{recording, dir.filePath(QStringLiteral("day.webm")), {}};
    const VideoExportOutcome outcome =
        exportRecordingToVideo(nullptr, answers.chooser(), dir.path());
    QVERIFY(!outcome.failed);
    QCOMPARE(outcome.status, QStringLiteral("3 frames exported to %1").arg(answers.video));
    QVERIFY(QFileInfo(answers.video).size() > 0);
    // The video is offered beside the recording, under its name.
    QCOMPARE(answers.asked,
             QStringList({dir.path(), dir.filePath(QStringLiteral("NBTV_12-17-2026_120000.mp4"))}));
}

void VideoExportTest::failureLeavesNoFileAndKeepsTheOlderOne() {
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.tv"));
    // Three whole records and 100 stray bytes: the export has good frames to read before it meets
    // the damage, so a video may already be under way when it fails.
    writeRecording(damaged, 3, 100);
    const QString older = dir.filePath(QStringLiteral("older.mp4"));
    QFile file(older);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("older");
    // Closing flushes the text to disk, so the export meets a finished file under that name.
    file.close();
    // Each row gives the two answers and a piece of the message expected: a damaged recording to a
    // new name, the same over an existing video, a recording that is not there, and an extension
    // the exporter does not write. The last gets through because Answers bypasses the dialog code
    // that would add an extension.
    const struct {
        QString recording;
        QString video;
        QString says;
    } cases[] = {
        {damaged, dir.filePath(QStringLiteral("new.gif")), QStringLiteral("damaged tail")},
        {damaged, older, QStringLiteral("damaged tail")},
        {dir.filePath(QStringLiteral("missing.tv")), dir.filePath(QStringLiteral("new.mp4")),
         QStringLiteral("cannot open")},
        {damaged, dir.filePath(QStringLiteral("new.avi")),
         QStringLiteral("give it .mp4, .webm or .gif")},
    };
    // Taken once the input files exist, and with hidden files included, so that a partial file
    // left under a dotted name would show up as well.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const auto& c : cases) {
        Answers answers{c.recording, c.video, {}};
        const VideoExportOutcome outcome =
            exportRecordingToVideo(nullptr, answers.chooser(), dir.path());
        QVERIFY2(outcome.failed, qPrintable(c.video));
        QVERIFY2(outcome.status.startsWith(QStringLiteral("Export to video failed: ")) &&
                     outcome.status.contains(c.says),
                 qPrintable(outcome.status));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    }
    // The listing compares names only; reading the older video back shows that its contents
    // survived too.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("older"));
}

void VideoExportTest::cancelledQuestionsDoNothing() {
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("one.tv"));
    writeRecording(recording, 1);
    // The first row cancels the question for the recording, the second the one for the video.
    for (const Answers& given : {Answers{QString(), dir.filePath(QStringLiteral("a.mp4")), {}},
                                 Answers{recording, QString(), {}}}) {
        // chooser() is not const and its closure appends to `asked`, so it needs a copy that can
        // be changed.
        Answers answers = given;
        const VideoExportOutcome outcome =
            exportRecordingToVideo(nullptr, answers.chooser(), dir.path());
        QVERIFY(!outcome.failed);
        QVERIFY(outcome.status.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("one.tv")});
    }
}

// Cancel pressed while the frames are written, as soon as the exporter lets events through.
void VideoExportTest::cancelledExportWritesNothing() {
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("long.tv"));
    writeRecording(recording, 5);
    Answers answers{recording, dir.filePath(QStringLiteral("long.webm")), {}};
    bool pressed = false;
    // This test runs no event loop of its own, so the timer can fire only once the export
    // processes events, by which time the progress dialog exists.
    QTimer::singleShot(0, [&pressed] {
        // The dialog is a local of the function under test and cannot be reached directly. Having
        // no parent, it is a top-level widget and is found among those.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* progress = qobject_cast<QProgressDialog*>(widget)) {
                progress->cancel();
                pressed = true;
            }
        }
    });
    const VideoExportOutcome outcome =
        exportRecordingToVideo(nullptr, answers.chooser(), dir.path());
    // Without this, an export that never let events through would be harder to tell from one that
    // ignored the cancel.
    QVERIFY(pressed);
    // A cancel is an outcome the user asked for, not a failure, though it does have a status text,
    // unlike a cancelled question.
    QVERIFY(!outcome.failed);
    QCOMPARE(outcome.status, QStringLiteral("Export to video cancelled; nothing written"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("long.tv")});
}

}  // namespace tarnview

// Supplies main() with the application object that the widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(tarnview::VideoExportTest)
#include "video_export_test.moc"
