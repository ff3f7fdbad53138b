// SPDX-License-Identifier: GPL-3.0-or-later
// The window's menus and what their entries do: the input, pictures and the gallery,
// remembered settings, and help.
#include "ui/main_window.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "gallery/frame_picture.h"
#include "gallery/numbered_pictures.h"
#include "gallery/png_file.h"
#include "picture/recording_file.h"
#include "ui/options.h"
#include "ui/video_export.h"
#include "ui/window_menus.h"
#include "ui/window_text.h"

namespace tarnview {

// Needs menuBar_ and pictures_ to exist already: the entries are put into the one, and the other
// receives some of their signals. The entries are reached through menus_, which must therefore be
// filled before the first connection and stay alive as long as the window uses it.
void MainWindow::buildMenus() {
    menus_ = std::make_unique<WindowMenus>(*menuBar_);
    const FileMenu& file = menus_->file;
    connect(file.openAudioFile, &QAction::triggered, this, &MainWindow::openAudioFile);
    connect(file.exportRecording, &QAction::triggered, this, &MainWindow::exportRecording);
    // The export asks its questions through the function passed here, which opens dialogs on this
    // window and does not go through chooser_. An empty status leaves the status line as it was.
    connect(file.exportVideo, &QAction::triggered, this, [this] {
        const VideoExportOutcome outcome = exportRecordingToVideo(
            this,
            [this](VideoExportQuestion question, const QString& start) {
                return askVideoExportWithDialog(this, question, start);
            },
            QDir::currentPath());
        if (!outcome.status.isEmpty()) {
            showStatus(outcome.status);
        }
    });
    connect(file.savePicture, &QAction::triggered, this, &MainWindow::savePicture);
    // Quitting goes through close(), so it takes the same closeEvent path as closing the window by
    // its frame.
    connect(file.quit, &QAction::triggered, this, &QWidget::close);

    const ReceiveMenu& receive = menus_->receive;
    // Asked anew each time it opens, and only then: sources come and go while the program
    // runs, and asking the sound server takes a moment.
    connect(receive.inputDevices, &QMenu::aboutToShow, this, &MainWindow::fillInputMenu);
    connect(receive.demo, &QAction::triggered, this, [this] {
        chooseInput({InputChoice::Kind::kDemo, {}});
    });
    connect(receive.network, &QAction::triggered, this, &MainWindow::listenOnUdp);
    connect(receive.radio, &QAction::triggered, this, &MainWindow::listenOnRadio);
    connect(receive.radioWindow, &QAction::triggered, this, &MainWindow::showRadioWindow);
    // A click that changes nothing (cancelled, refused) leaves the marks as they were.
    for (QAction* input : {file.openAudioFile, receive.demo, receive.network, receive.radio}) {
        // Connected after the entries' own handlers, and the order matters: Qt calls slots in the
        // order of connection, so the marks are read from the switcher once the choice has been
        // made or dropped. A checkable entry changes its own mark before triggered is sent, which
        // is what has to be put right after a cancelled question.
        connect(input, &QAction::triggered, this, &MainWindow::showInputChecks);
    }
    connect(receive.restoreDefaults, &QAction::triggered, this, &MainWindow::restoreDefaults);
    // Uses triggered, not toggled: triggered comes from the user's click and not from setChecked,
    // so setting the mark from code is not recorded as the user's choice.
    connect(receive.handsFree, &QAction::triggered, this, [this](bool on) {
        keeper_.userChoseHandsFree();
        setHandsFree(on);
    });

    const PicturesMenu& pictures = menus_->pictures;
    connect(pictures.saveEveryFrame, &QAction::triggered, this, [this](bool on) {
        keeper_.userChosePictures();
        setSaveEveryFrame(on);
    });
    connect(pictures.pictureFolder, &QAction::triggered, this, &MainWindow::choosePictureFolder);
    connect(pictures.openPictureFolder, &QAction::triggered, pictures_,
            &WindowPictures::openFolder);
    connect(pictures.gallery, &QAction::triggered, pictures_, &WindowPictures::showGallery);
    connect(pictures.recordingFolder, &QAction::triggered, this,
            &MainWindow::chooseRecordingFolder);

    connect(menus_->help.keyboardHelp, &QAction::triggered, this, &MainWindow::showKeyboardHelp);
    connect(menus_->help.about, &QAction::triggered, this, &MainWindow::showAbout);
}

// Rebuilds the whole submenu, so the device entries' marks are correct at each opening without
// showInputChecks touching them. clear() deletes the entries the menu owns; no pointer to one may
// be kept beyond the next opening.
void MainWindow::fillInputMenu() {
    QMenu* inputMenu = menus_->receive.inputDevices;
    inputMenu->clear();
    // The text is taken by value because replace() changes it in place. For example "R&D" becomes
    // "R&&D" and then "&R&&D", which shows as R&D with the R underlined. The name stays unaltered,
    // as it is what the switcher is given.
    const auto add = [this, inputMenu](QString text, const QString& name) {
        // Its first letter picks it from the keyboard; Qt goes from one entry to the next when
        // several share it. A device's own ampersand is shown, not taken for a mnemonic.
        QAction* action = inputMenu->addAction(u'&' + text.replace(u'&', QStringLiteral("&&")));
        action->setCheckable(true);
        action->setData(name);
        action->setActionGroup(menus_->receive.deviceGroup);
        const InputChoice& current = switcher_.input();
        action->setChecked(current.kind == InputChoice::Kind::kDevice && current.name == name);
        // The name is captured by value: the list it comes from is local to fillInputMenu and gone
        // by the time the entry is clicked.
        connect(action, &QAction::triggered, this, [this, name] {
            chooseInput({InputChoice::Kind::kDevice, name});
        });
        return action;
    };
    // An empty name stands for the default input, so this entry is marked when the current input
    // is a device without a name.
    add(QStringLiteral("Default input"), QString());
    inputMenu->addSeparator();
    // Asked once and held, since each entry's description is compared with the whole list.
    const QList<CaptureDevice> devices = deviceLister_();
    for (const CaptureDevice& device : devices) {
        // Two sources of the same description (two null outputs' monitors) are told apart by
        // their names.
        const auto same = [&device](const CaptureDevice& other) {
            return other.description == device.description;
        };
        // The count includes the device itself, hence more than 1. Two devices described "Monitor"
        // and named "a" and "b" appear as "Monitor (a)" and "Monitor (b)". Both parts go into one
        // arg() call, so a "%2" inside a description is not taken for a place to fill.
        const bool ambiguous = std::count_if(devices.begin(), devices.end(), same) > 1;
        QAction* action =
            add(ambiguous ? QStringLiteral("%1 (%2)").arg(device.description, device.name)
                          : device.description,
                device.name);
        action->setToolTip(device.name);
        // Chosen by its description on the command line, it is still the same device.
        const InputChoice& current = switcher_.input();
        // add() has compared only the name, so this can set a further mark but never clears one.
        if (current.kind == InputChoice::Kind::kDevice && current.name == device.description) {
            action->setChecked(true);
        }
    }
}

// Takes the marks from the switcher's current input rather than from what was clicked. A capture
// device matches none of the four, which clears them all; the two radio kinds share one entry.
void MainWindow::showInputChecks() {
    const InputChoice::Kind kind = switcher_.input().kind;
    menus_->file.openAudioFile->setChecked(kind == InputChoice::Kind::kFile);
    menus_->receive.demo->setChecked(kind == InputChoice::Kind::kDemo);
    menus_->receive.network->setChecked(kind == InputChoice::Kind::kUdp);
    menus_->receive.radio->setChecked(kind == InputChoice::Kind::kRtlTcp ||
                                      kind == InputChoice::Kind::kSdr);
}

// The keeper hears of the choice only after the switch has worked, so a refused input is not
// recorded as chosen. describe() is also read after it, to name the new input.
void MainWindow::chooseInput(const InputChoice& choice) {
    const QString error = switcher_.switchTo(choice);
    if (!error.isEmpty()) {
        report(QStringLiteral("Input unchanged: %1").arg(error));
        return;
    }
    keeper_.userChoseInput();
    report(QStringLiteral("Receiving from %1").arg(switcher_.describe()));
    showInputChecks();
}

void MainWindow::openAudioFile() {
    const QString path = chooser_(Question::kAudioFile, QDir::currentPath());
    if (!path.isEmpty()) {
        chooseInput({InputChoice::Kind::kFile, path});
    }
}

// Question and answer travel as one text: typed.text() packs address, rate and problem for the
// chooser, and UdpAnswer::parse unpacks the reply. The first question opens with the current
// address and rate if UDP is already the input, otherwise with the defaults.
void MainWindow::listenOnUdp() {
    const InputChoice& current = switcher_.input();
    const bool listening = current.kind == InputChoice::Kind::kUdp;
    UdpAnswer typed{listening ? current.name : QStringLiteral("127.0.0.1:7355"),
                    QString::number(listening ? current.rate : kDefaultUdpRate),
                    {}};
    // Asked again with what was typed and why it was refused, until it works or is cancelled.
    for (;;) {
        const QString answer = chooser_(Question::kUdpInput, typed.text());
        if (answer.isEmpty()) {
            return;
        }
        typed = UdpAnswer::parse(answer);
        bool ok = false;
        // toInt fails on "48k", on an empty field and on a number too large for an int; "0" and
        // "-8000" convert, and are refused by the range test.
        const int rate = typed.rate.trimmed().toInt(&ok);
        if (!ok || rate <= 0) {
            typed.problem = QStringLiteral(
                                "the sample rate must be a whole number of Hz, not "
                                "\"%1\"")
                                .arg(typed.rate);
            continue;
        }
        const InputChoice choice{InputChoice::Kind::kUdp, typed.address.trimmed(), rate};
        // Calls the switcher directly because the error text is needed for the next question, and
        // chooseInput does not return it. The steps on success are the same as there and have to
        // stay in line with it.
        const QString error = switcher_.switchTo(choice);
        if (error.isEmpty()) {
            keeper_.userChoseInput();
            report(QStringLiteral("Receiving from %1").arg(switcher_.describe()));
            showInputChecks();
            return;
        }
        report(QStringLiteral("Input unchanged: %1").arg(error));
        typed.problem = error;
    }
}

// Frames are read and written one at a time, so the recording is never held whole here. An empty
// answer to either question ends it before anything is opened.
void MainWindow::exportRecording() {
    const QString recording = chooser_(Question::kRecording, QDir::currentPath());
    if (recording.isEmpty()) {
        return;
    }
    const QString folder = chooser_(Question::kExportFolder, QFileInfo(recording).absolutePath());
    if (folder.isEmpty()) {
        return;
    }
    RecordingReader reader(recording.toStdString());
    RecordedFrame recorded;
    FrameExporter exporter(folder.toStdString());
    // Doubles as the stop flag: once it holds a text, no further frame is read, and the closing
    // message says why.
    QString problem;
    // Pictures of an earlier export would mix with these; they are left as they are.
    if (QFileInfo::exists(QString::fromStdString(exporter.nextPath()))) {
        problem = QStringLiteral("%1 already holds frame-0001.png").arg(folder);
    }
    while (problem.isEmpty() && reader.next(recorded)) {
        try {
            exporter.write(recorded);
        } catch (const PngWriteError& error) {
            problem = QString::fromStdString(error.what());
        }
    }
    const int number = exporter.written();
    // next() returns false at the end of the recording as well as on a read error, and ok() tells
    // the two apart. An earlier problem is kept, as it is what stopped the export.
    if (problem.isEmpty() && !reader.ok()) {
        problem = QString::fromStdString(reader.error());
    }
    QString text = QStringLiteral("%1 frames exported to %2").arg(number).arg(folder);
    if (!problem.isEmpty()) {
        // Both texts are filled in by one arg() call, because a folder or error text may itself
        // contain "%2".
        text = QStringLiteral("Export stopped: %1; %2").arg(problem, text);
        logLine(text);
    }
    showStatus(text);
}

void MainWindow::savePicture() {
    if (!pictures_->hasFrame()) {
        return;
    }
    // Taken once, before the question, so the suggested name and the saved copy rest on the same
    // facts even if another frame completes while the question is open.
    const FrameFacts facts = pictures_->currentFacts();
    const QString start =
        QDir(pictureFolder()).filePath(fromStd(pictureStem(facts.time)) + QStringLiteral(".png"));
    const QString path = chooser_(Question::kPictureFile, start);
    if (!path.isEmpty()) {
        pictures_->saveCopy(path, facts);
    }
}

void MainWindow::choosePictureFolder() {
    const QString folder = chooser_(Question::kPictureFolder, pictureFolder());
    if (folder.isEmpty()) {
        return;
    }
    keeper_.userChosePictures();
    setPictureFolder(folder);
    showStatus(QStringLiteral("Pictures go to %1").arg(folder));
}

void MainWindow::chooseRecordingFolder() {
    const QString start = recordingFolder_.isEmpty() ? QDir::currentPath() : recordingFolder_;
    const QString folder = chooser_(Question::kRecordingFolder, start);
    if (folder.isEmpty()) {
        return;
    }
    keeper_.userChoseRecordingFolder();
    setRecordingFolder(folder);
    showStatus(QStringLiteral("Recordings go to %1").arg(folder));
}

void MainWindow::restoreDefaults() {
    if (chooser_(Question::kRestoreDefaults, {}).isEmpty()) {
        return;
    }
    // This does not switch the input, so that follows as a step of its own, and only if the input
    // differs from the default, to avoid restarting it. restoredDefaults comes last: chooseInput
    // reports a user's choice to the keeper, and the position must be read after centring.
    applySettings(WindowSettings{});
    if (switcher_.input() != InputChoice{}) {
        chooseInput({});
    }
    centreOnScreen();
    // The file goes too: the next start is a first start, unless this run changes something.
    keeper_.restoredDefaults(geometry().topLeft());
}

void MainWindow::showKeyboardHelp() {
    if (keyboardHelp_ != nullptr) {
        // Clears only the minimised bit, so a maximised box stays maximised.
        keyboardHelp_->setWindowState(keyboardHelp_->windowState() & ~Qt::WindowMinimized);
        keyboardHelp_->show();
        keyboardHelp_->raise();
        keyboardHelp_->activateWindow();
        return;
    }
    auto* box = new QMessageBox(
        QMessageBox::NoIcon, QStringLiteral("Keyboard and mouse"),
        QStringLiteral(
            "Left click on the live band or the enlarged picture: that line becomes the top "
            "line of the frame.\n"
            "Left click on a carrier in the Radio window: the dial moves to put it at 1500 Hz "
            "in the audio.\n"
            "Click in a slider's groove: a fifth of its range towards the click.\n"
            "Arrow keys: one step of the slider that has the focus; Page Up and Page Down: a "
            "fifth of its range; Home and End: its ends.\n"
            "Mouse wheel: moves a slider only once it has the focus (click it or Tab to it), "
            "so scrolling over the window never retunes.\n"
            "Tab and Shift+Tab: the next and previous control; Space: press the button or "
            "check box that has the focus.\n"
            "Ctrl+O: open an audio file; Ctrl+S: save the picture; Ctrl+Q: quit; F1: this "
            "help.\n"
            "Esc or Ctrl+W: close the gallery or a picture.\n"
            "Alt with the underlined letter: open a menu."),
        QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("keyboardHelpBox"));
    // A QPointer, which turns null when the closed box deletes itself, so the next call builds a
    // new box instead of using a dead one.
    keyboardHelp_ = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// Unlike the keyboard help, no pointer is kept, so each call opens another box. It deletes itself
// on closing, or goes with the window as its child.
void MainWindow::showAbout() {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Tarnview"),
                                versionLine() +
                                    QStringLiteral("\nReceives narrow-band television sent as "
                                                   "audio.\n") +
                                    QLatin1String(kLicenceLine),
                                QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

}  // namespace tarnview
