// SPDX-License-Identifier: GPL-3.0-or-later
// The window's menus and what their entries do: the input, pictures and the gallery,
// remembered settings, and help.
#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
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
#include "ui/window_text.h"

namespace tarnview {

void MainWindow::buildMenus() {
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    openFileAction_ =
        file->addAction(QStringLiteral("&Open audio file…"), this, &MainWindow::openAudioFile);
    openFileAction_->setObjectName(QStringLiteral("openAudioFile"));
    openFileAction_->setShortcut(QKeySequence::Open);
    QAction* exporter = file->addAction(QStringLiteral("&Export recording to PNG…"), this,
                                        &MainWindow::exportRecording);
    exporter->setObjectName(QStringLiteral("exportRecording"));
    QAction* videoExporter =
        file->addAction(QStringLiteral("Export recording to &video…"), this, [this] {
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
    videoExporter->setObjectName(QStringLiteral("exportRecordingToVideo"));
    savePictureAction_ =
        file->addAction(QStringLiteral("&Save picture…"), this, &MainWindow::savePicture);
    savePictureAction_->setObjectName(QStringLiteral("savePicture"));
    savePictureAction_->setShortcut(QKeySequence::Save);
    // Before the first frame there is nothing but black to save.
    savePictureAction_->setEnabled(false);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* receive = menuBar_->addMenu(QStringLiteral("&Receive"));
    inputMenu_ = receive->addMenu(QStringLiteral("&Input device"));
    inputMenu_->setObjectName(QStringLiteral("inputDevice"));
    inputGroup_ = new QActionGroup(this);
    // Asked anew each time it opens, and only then: sources come and go while the program
    // runs, and asking the sound server takes a moment.
    connect(inputMenu_, &QMenu::aboutToShow, this, &MainWindow::fillInputMenu);
    demoAction_ = receive->addAction(QStringLiteral("&Demo transmission"), this, [this] {
        chooseInput({InputChoice::Kind::kDemo, {}});
    });
    demoAction_->setObjectName(QStringLiteral("demoTransmission"));
    networkAction_ =
        receive->addAction(QStringLiteral("&Network (UDP)…"), this, &MainWindow::listenOnUdp);
    networkAction_->setObjectName(QStringLiteral("networkUdp"));
    radioAction_ =
        receive->addAction(QStringLiteral("Radi&o (SDR)…"), this, &MainWindow::listenOnRadio);
    radioAction_->setObjectName(QStringLiteral("radioInput"));
    QAction* radioWindow =
        receive->addAction(QStringLiteral("Radio &window"), this, &MainWindow::showRadioWindow);
    radioWindow->setObjectName(QStringLiteral("showRadioWindow"));
    // Checked like the device entries while they are the input; a click that changes nothing
    // (cancelled, refused) leaves the marks as they were.
    for (QAction* input : {openFileAction_, demoAction_, networkAction_, radioAction_}) {
        input->setCheckable(true);
        connect(input, &QAction::triggered, this, &MainWindow::showInputChecks);
    }
    receive->addSeparator();
    QAction* restore = receive->addAction(QStringLiteral("&Restore default settings"), this,
                                          &MainWindow::restoreDefaults);
    restore->setObjectName(QStringLiteral("restoreDefaults"));
    autoAction_ = receive->addAction(QStringLiteral("&Auto"));
    autoAction_->setObjectName(QStringLiteral("auto"));
    autoAction_->setCheckable(true);
    connect(autoAction_, &QAction::triggered, this, [this](bool on) {
        keeper_.userChoseHandsFree();
        setHandsFree(on);
    });

    QMenu* pictures = menuBar_->addMenu(QStringLiteral("&Pictures"));
    saveEveryFrameAction_ = pictures->addAction(QStringLiteral("Save every frame as &PNG"));
    saveEveryFrameAction_->setObjectName(QStringLiteral("saveEveryFrame"));
    saveEveryFrameAction_->setCheckable(true);
    connect(saveEveryFrameAction_, &QAction::triggered, this, [this](bool on) {
        keeper_.userChosePictures();
        setSaveEveryFrame(on);
    });
    QAction* folder = pictures->addAction(QStringLiteral("Picture &folder…"), this,
                                          &MainWindow::choosePictureFolder);
    folder->setObjectName(QStringLiteral("pictureFolder"));
    QAction* openFolder = pictures->addAction(QStringLiteral("&Open picture folder"), pictures_,
                                              &WindowPictures::openFolder);
    openFolder->setObjectName(QStringLiteral("openPictureFolder"));
    QAction* gallery =
        pictures->addAction(QStringLiteral("&Gallery"), pictures_, &WindowPictures::showGallery);
    gallery->setObjectName(QStringLiteral("gallery"));
    pictures->addSeparator();
    QAction* recordingFolder = pictures->addAction(QStringLiteral("&Recording folder…"), this,
                                                   &MainWindow::chooseRecordingFolder);
    recordingFolder->setObjectName(QStringLiteral("recordingFolder"));

    QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
    QAction* keys =
        help->addAction(QStringLiteral("&Keyboard and mouse"), this, &MainWindow::showKeyboardHelp);
    keys->setObjectName(QStringLiteral("keyboardHelp"));
    keys->setShortcut(QKeySequence::HelpContents);
    QAction* about = help->addAction(QStringLiteral("&About"), this, &MainWindow::showAbout);
    about->setObjectName(QStringLiteral("about"));
}

void MainWindow::fillInputMenu() {
    inputMenu_->clear();
    const auto add = [this](const QString& text, const QString& name) {
        QAction* action = inputMenu_->addAction(text);
        action->setCheckable(true);
        action->setData(name);
        action->setActionGroup(inputGroup_);
        const InputChoice& current = switcher_.input();
        action->setChecked(current.kind == InputChoice::Kind::kDevice && current.name == name);
        connect(action, &QAction::triggered, this, [this, name] {
            chooseInput({InputChoice::Kind::kDevice, name});
        });
        return action;
    };
    add(QStringLiteral("Default input"), QString());
    inputMenu_->addSeparator();
    const QList<CaptureDevice> devices = deviceLister_();
    for (const CaptureDevice& device : devices) {
        // Two sources of the same description (two null outputs' monitors) are told apart by
        // their names.
        const auto same = [&device](const CaptureDevice& other) {
            return other.description == device.description;
        };
        const bool ambiguous = std::count_if(devices.begin(), devices.end(), same) > 1;
        QAction* action =
            add(ambiguous ? QStringLiteral("%1 (%2)").arg(device.description, device.name)
                          : device.description,
                device.name);
        action->setToolTip(device.name);
        // Chosen by its description on the command line, it is still the same device.
        const InputChoice& current = switcher_.input();
        if (current.kind == InputChoice::Kind::kDevice && current.name == device.description) {
            action->setChecked(true);
        }
    }
}

void MainWindow::showInputChecks() {
    const InputChoice::Kind kind = switcher_.input().kind;
    openFileAction_->setChecked(kind == InputChoice::Kind::kFile);
    demoAction_->setChecked(kind == InputChoice::Kind::kDemo);
    networkAction_->setChecked(kind == InputChoice::Kind::kUdp);
    radioAction_->setChecked(kind == InputChoice::Kind::kRtlTcp || kind == InputChoice::Kind::kSdr);
}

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
        const int rate = typed.rate.trimmed().toInt(&ok);
        if (!ok || rate <= 0) {
            typed.problem = QStringLiteral(
                                "the sample rate must be a whole number of Hz, not "
                                "\"%1\"")
                                .arg(typed.rate);
            continue;
        }
        const InputChoice choice{InputChoice::Kind::kUdp, typed.address.trimmed(), rate};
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
    if (problem.isEmpty() && !reader.ok()) {
        problem = QString::fromStdString(reader.error());
    }
    QString text = QStringLiteral("%1 frames exported to %2").arg(number).arg(folder);
    if (!problem.isEmpty()) {
        text = QStringLiteral("Export stopped: %1; %2").arg(problem, text);
        logLine(text);
    }
    showStatus(text);
}

void MainWindow::savePicture() {
    if (!pictures_->hasFrame()) {
        return;
    }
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
    keyboardHelp_ = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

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
