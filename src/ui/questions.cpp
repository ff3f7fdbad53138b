// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/questions.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>

#include "ui/answer_form.h"

namespace tarnview {
namespace {

// Turns a Question into a dialog and gives its answer back as one string, empty when the user
// cancels. askWithDialog takes the title from questionTitle and opens a file, folder or message
// box dialog. The UDP question goes to askUdpInput instead, which carries two fields and an
// earlier refusal in that single string by way of UdpAnswer. What UdpAnswer::text writes,
// UdpAnswer::parse has to be able to split again.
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
        case Question::kRecordingFolder:
            return "Recording folder: where Save video writes";
        case Question::kUdpInput:
            return "Network (UDP)";
        case Question::kRestoreDefaults:
            return "Restore default settings";
    }
    // Every enumerator returns above. Leaving out a default label lets the compiler warn when a
    // new Question has no title.
    return "";
}

// Both fields in one dialog, opened with what was typed last and, above it, why it was
// refused.
QString askUdpInput(QWidget* parent, const QString& title, const QString& start) {
    const UdpAnswer last = UdpAnswer::parse(start);
    // The fields are children of this stack object, so their texts must be read before the
    // function returns.
    QDialog dialog(parent);
    QFormLayout* form = answerForm(dialog, title, last.problem, QStringLiteral("udpProblem"));
    auto* address = new QLineEdit(last.address, &dialog);
    address->setToolTip(
        QStringLiteral("Where the sender sends to: PORT, HOST:PORT or "
                       "[IPV6]:PORT; port 0 lets the system pick one"));
    auto* rate = new QLineEdit(last.rate, &dialog);
    rate->setToolTip(QStringLiteral("The sender's sample rate in Hz, for example 48000"));
    form->addRow(QStringLiteral("Listen on [HOST:]PORT:"), address);
    form->addRow(QStringLiteral("Sample rate in Hz:"), rate);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    // The problem is left empty so that an old refusal does not stick to the new answer. OK on two
    // blank fields gives a single space, which still differs from the empty string of a cancel.
    return UdpAnswer{address->text(), rate->text(), {}}.text();
}

}  // namespace

QString UdpAnswer::text() const {
    QString shown = address.trimmed() + u' ' + rate.trimmed();
    if (!problem.isEmpty()) {
        shown += u'\n' + problem;
    }
    return shown;
}

// Splits at the first line break and then at the last space: "[::1]:7355 48000" followed by a line
// "port in use" gives the address "[::1]:7355", the rate "48000" and the problem "port in use".
UdpAnswer UdpAnswer::parse(const QString& text) {
    UdpAnswer answer;
    const qsizetype lineEnd = text.indexOf(u'\n');
    if (lineEnd >= 0) {
        answer.problem = text.mid(lineEnd + 1);
    }
    // Without a line break lineEnd is -1, for which left() returns the whole text.
    const QString fields = text.left(lineEnd).trimmed();
    const qsizetype gap = fields.lastIndexOf(u' ');
    // One word alone is the address: the rate is what is missing.
    answer.address = gap < 0 ? fields : fields.left(gap).trimmed();
    answer.rate = gap < 0 ? QString() : fields.mid(gap + 1);
    return answer;
}

// What `start` means depends on the question: a path for the file and folder dialogs, UdpAnswer's
// text for the UDP input, and nothing for the restore question, which ignores it.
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
        case Question::kUdpInput:
            return askUdpInput(parent, title, start);
        // Both No and closing the box end in the empty string, the same as a cancel elsewhere.
        case Question::kRestoreDefaults:
            return QMessageBox::question(
                       parent, title,
                       QStringLiteral("Put every slider, button and setting back as at the "
                                      "first start, and forget the remembered settings?")) ==
                           QMessageBox::Yes
                       ? QStringLiteral("yes")
                       : QString();
        // The folder questions share the directory dialog below. They are listed instead of using
        // a default label, so a new Question does not silently become a folder dialog.
        case Question::kExportFolder:
        case Question::kPictureFolder:
        case Question::kRecordingFolder:
            break;
    }
    return QFileDialog::getExistingDirectory(parent, title, start);
}

}  // namespace tarnview
