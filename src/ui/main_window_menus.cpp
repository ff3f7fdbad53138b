// The window's menus and what their entries do: the input, pictures and the gallery,
// remembered settings, and help.
#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QUrl>

#include "engine/controls.h"
#include "engine/hands_free.h"
#include "gallery/frame_picture.h"
#include "gallery/png_file.h"
#include "picture/recording_file.h"
#include "ui/control_ids.h"
#include "ui/gallery/gallery_window.h"
#include "ui/window_text.h"

namespace tarnview {
namespace {

// Numbered like tarnview-cli export's pictures, so both make the same folder.
QString numberedFrame(const QString& folder, int number) {
    return QDir(folder).filePath(QStringLiteral("frame-%1.png").arg(number, 4, 10, QChar(u'0')));
}

}  // namespace

void MainWindow::buildMenus() {
    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    QAction* open =
        file->addAction(QStringLiteral("&Open audio file…"), this, &MainWindow::openAudioFile);
    open->setObjectName(QStringLiteral("openAudioFile"));
    open->setShortcut(QKeySequence::Open);
    QAction* exporter = file->addAction(QStringLiteral("&Export recording to PNG…"), this,
                                        &MainWindow::exportRecording);
    exporter->setObjectName(QStringLiteral("exportRecording"));
    QAction* save =
        file->addAction(QStringLiteral("&Save picture…"), this, &MainWindow::savePicture);
    save->setObjectName(QStringLiteral("savePicture"));
    save->setShortcut(QKeySequence::Save);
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
    QAction* demo = receive->addAction(QStringLiteral("&Demo transmission"), this, [this] {
        chooseInput({InputChoice::Kind::kDemo, {}});
    });
    demo->setObjectName(QStringLiteral("demoTransmission"));
    QAction* network =
        receive->addAction(QStringLiteral("&Network (UDP)…"), this, &MainWindow::listenOnUdp);
    network->setObjectName(QStringLiteral("networkUdp"));
    receive->addSeparator();
    QAction* restore = receive->addAction(QStringLiteral("&Restore default settings"), this,
                                          &MainWindow::restoreDefaults);
    restore->setObjectName(QStringLiteral("restoreDefaults"));
    autoAction_ = receive->addAction(QStringLiteral("&Auto"));
    autoAction_->setObjectName(QStringLiteral("auto"));
    autoAction_->setCheckable(true);
    connect(autoAction_, &QAction::triggered, this, [this](bool on) {
        overrides_.handsFree = false;
        setHandsFree(on);
    });

    QMenu* pictures = menuBar_->addMenu(QStringLiteral("&Pictures"));
    saveEveryFrameAction_ = pictures->addAction(QStringLiteral("Save every frame as &PNG"));
    saveEveryFrameAction_->setObjectName(QStringLiteral("saveEveryFrame"));
    saveEveryFrameAction_->setCheckable(true);
    connect(saveEveryFrameAction_, &QAction::triggered, this, [this](bool on) {
        overrides_.pictures = false;
        setSaveEveryFrame(on);
    });
    QAction* folder = pictures->addAction(QStringLiteral("Picture &folder…"), this,
                                          &MainWindow::choosePictureFolder);
    folder->setObjectName(QStringLiteral("pictureFolder"));
    QAction* openFolder = pictures->addAction(QStringLiteral("&Open picture folder"), this,
                                              &MainWindow::openPictureFolder);
    openFolder->setObjectName(QStringLiteral("openPictureFolder"));
    galleryAction_ =
        pictures->addAction(QStringLiteral("&Gallery"), this, &MainWindow::showGallery);
    galleryAction_->setObjectName(QStringLiteral("gallery"));
    // Every picture this window saves is in the gallery at once, wherever it was saved.
    connect(this, &MainWindow::pictureSaved, this, [this](const QString& path) {
        if (gallery_ != nullptr) {
            gallery_->addPicture(path);
        }
    });

    QMenu* help = menuBar_->addMenu(QStringLiteral("&Help"));
    QAction* keys =
        help->addAction(QStringLiteral("&Keyboard and mouse"), this, &MainWindow::showKeyboardHelp);
    keys->setObjectName(QStringLiteral("keyboardHelp"));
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
        action->setChecked(input_.kind == InputChoice::Kind::kDevice && input_.name == name);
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
        if (input_.kind == InputChoice::Kind::kDevice && input_.name == device.description) {
            action->setChecked(true);
        }
    }
}

void MainWindow::openAudioFile() {
    const QString path = ask(Question::kAudioFile, QDir::currentPath());
    if (!path.isEmpty()) {
        chooseInput({InputChoice::Kind::kFile, path});
    }
}

void MainWindow::listenOnUdp() {
    const bool listening = input_.kind == InputChoice::Kind::kUdp;
    const QString address =
        ask(Question::kUdpAddress, listening ? input_.name : QStringLiteral("127.0.0.1:7355"));
    if (address.isEmpty()) {
        return;
    }
    const QString rateText =
        ask(Question::kUdpRate, QString::number(listening ? input_.rate : kDefaultUdpRate));
    if (rateText.isEmpty()) {
        return;
    }
    bool ok = false;
    const int rate = rateText.trimmed().toInt(&ok);
    chooseInput({InputChoice::Kind::kUdp, address.trimmed(), ok ? rate : 0});
}

void MainWindow::exportRecording() {
    const QString recording = ask(Question::kRecording, QDir::currentPath());
    if (recording.isEmpty()) {
        return;
    }
    const QString folder = ask(Question::kExportFolder, QFileInfo(recording).absolutePath());
    if (folder.isEmpty()) {
        return;
    }
    RecordingReader reader(recording.toStdString());
    RecordedFrame recorded;
    Canvas frame(kRecordWidth, kRecordHeight, kBlack);
    int number = 0;
    QString problem;
    // Pictures of an earlier export would mix with these; they are left as they are.
    if (QFileInfo::exists(numberedFrame(folder, 1))) {
        problem = QStringLiteral("%1 already holds frame-0001.png").arg(folder);
    }
    while (problem.isEmpty() && reader.next(recorded)) {
        for (int row = 0; row < kRecordHeight; ++row) {
            for (int column = 0; column < kRecordWidth; ++column) {
                frame.setPixel(column, row, recorded.pixel(column, row));
            }
        }
        try {
            writePng(numberedFrame(folder, number + 1).toStdString(), frame,
                     {0, 0, kRecordWidth, kRecordHeight});
            number += 1;
        } catch (const PngWriteError& error) {
            problem = QString::fromStdString(error.what());
        }
    }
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
    FrameFacts facts;
    if (const FrameFacts* last = frameSaver_.lastFrame()) {
        facts = *last;
    } else {
        // No frame yet: the copy is what it is now, with the settings in effect now.
        const ReceptionSettings& state = receiver_.settings();
        facts.time = WallClock::now();
        facts.carrierHz = tunedCarrierHz(state);
        facts.clockCorrection = state.clockCorrection;
        std::string_view label = receiver_.frequencyLabel();
        constexpr std::string_view kCaption = "Frequency offset ";
        if (label.starts_with(kCaption)) {
            label.remove_prefix(kCaption.size());
        }
        facts.frequencyLabel.assign(label);
    }
    const QString start =
        QDir(pictureFolder()).filePath(QString::fromStdString(pictureStem(facts.time)) + ".png");
    QString path = ask(Question::kPictureFile, start);
    if (path.isEmpty()) {
        return;
    }
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".png");
    }
    try {
        const std::vector<PngText> text = frameText(facts);
        writePng(path.toStdString(), receiver_.pictureStage().picture(), kEnlargedCopy, text);
        showStatus(QStringLiteral("Picture saved as %1").arg(path));
        emit pictureSaved(path);
    } catch (const PngWriteError& error) {
        showStatus(
            QStringLiteral("Picture not saved: %1").arg(QString::fromStdString(error.what())));
        logLine(statusText_);
    }
}

void MainWindow::writeFramePicture() {
    const std::optional<FrameSaver::Outcome> outcome = frameSaver_.writePending();
    if (!outcome) {
        return;
    }
    if (!outcome->error.empty()) {
        showStatus(
            QStringLiteral("Picture not saved: %1").arg(QString::fromStdString(outcome->error)));
        logLine(statusText_);
        return;
    }
    emit pictureSaved(QString::fromStdString(outcome->path));
}

void MainWindow::setSaveEveryFrame(bool on) {
    if (on) {
        // The default folder is made on first use; one the user chose must exist.
        const QString folder = pictureFolder();
        if (!QDir().mkpath(folder)) {
            showStatus(QStringLiteral("Picture folder %1 cannot be made").arg(folder));
            logLine(statusText_);
        }
    }
    frameSaver_.setOn(on);
    saveEveryFrameAction_->setChecked(on);
}

void MainWindow::setPictureFolder(const QString& folder) {
    frameSaver_.setFolder((folder.isEmpty() ? defaultPictureFolder() : folder).toStdString());
    if (gallery_ != nullptr) {
        gallery_->setFolder(pictureFolder());
    }
}

void MainWindow::showGallery() {
    if (gallery_ == nullptr) {
        QDir().mkpath(pictureFolder());
        gallery_ = new GalleryWindow(pictureFolder(), this);
        gallery_->setObjectName(QStringLiteral("galleryWindow"));
    }
    gallery_->show();
    gallery_->raise();
    gallery_->activateWindow();
}

QString MainWindow::pictureFolder() const {
    return QString::fromStdString(frameSaver_.folder());
}

void MainWindow::choosePictureFolder() {
    const QString folder = ask(Question::kPictureFolder, pictureFolder());
    if (folder.isEmpty()) {
        return;
    }
    overrides_.pictures = false;
    setPictureFolder(folder);
    showStatus(QStringLiteral("Pictures go to %1").arg(folder));
}

void MainWindow::openPictureFolder() {
    const QString folder = pictureFolder();
    QDir().mkpath(folder);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        showStatus(QStringLiteral("No file manager opened %1").arg(folder));
    }
}

void MainWindow::restoreDefaults() {
    const WindowSettings defaults;
    applySettings(defaults);
    overrides_ = {};
    if (input_ != InputChoice{}) {
        chooseInput({});
    }
    centreOnScreen();
    // The file goes too: the next start is a first start, unless this run changes something.
    if (!settingsPath_.isEmpty()) {
        QFile::remove(settingsPath_);
    }
    remembered_ = defaults;
    restoredPosition_ = pos();
}

void MainWindow::applySettings(const WindowSettings& settings) {
    ReceptionSettings& state = receiver_.settings();
    // The clock first: the carrier tune takes the clock error of the moment it is set.
    clockErrorSlider_->setValue(settings.clockErrorPosition);
    clockErrorLabel_->setText(fromStd(applyClockErrorSlider(state, settings.clockErrorPosition)));
    carrierTuneSlider_->setValue(settings.carrierTunePosition);
    carrierTuneLabel_->setText(
        fromStd(applyCarrierTuneSlider(state, settings.carrierTunePosition)));
    saturationSlider_->setValue(settings.saturationPosition);
    saturationLabel_->setText(fromStd(applySaturationSlider(state, settings.saturationPosition)));

    const auto setToggle = [&state](QAbstractButton* button, bool on,
                                    void (*toggle)(ReceptionSettings&)) {
        if (button->isChecked() != on) {
            toggle(state);
            button->setChecked(on);
        }
    };
    setToggle(equaliserButton_, settings.equaliserOn, toggleEqualiser);
    setToggle(colourOffButton_, settings.colourOff, toggleColour);
    setToggle(correlatorOffButton_, settings.correlatorOff, toggleCorrelator);
    setToggle(negativeModulation_, settings.negativeModulation, toggleNegativeModulation);
    setHandsFree(settings.handsFree);

    setPictureFolder(settings.pictureFolder);
    setSaveEveryFrame(settings.saveEveryFrame);
    if (settings.windowPosition && !platformPlacesWindows() &&
        QGuiApplication::screenAt(*settings.windowPosition + QPoint(kWindowWidth / 2, 10)) !=
            nullptr) {
        move(*settings.windowPosition);
    } else {
        centreOnScreen();
    }
}

WindowSettings MainWindow::currentSettings() const {
    WindowSettings settings;
    settings.clockErrorPosition = clockErrorSlider_->value();
    settings.carrierTunePosition = carrierTuneSlider_->value();
    settings.saturationPosition = saturationSlider_->value();
    settings.equaliserOn = equaliserButton_->isChecked();
    settings.colourOff = colourOffButton_->isChecked();
    settings.correlatorOff = correlatorOffButton_->isChecked();
    settings.negativeModulation = negativeModulation_->isChecked();
    settings.handsFree = auto_->isChecked();
    settings.inputDevice = input_.kind == InputChoice::Kind::kDevice ? input_.name : QString();
    const QString folder = pictureFolder();
    settings.pictureFolder = folder == defaultPictureFolder() ? QString() : folder;
    settings.saveEveryFrame = frameSaver_.on();
    if (!platformPlacesWindows()) {
        settings.windowPosition = pos();
    }
    return settings;
}

void MainWindow::rememberSettingsIn(const QString& path, const WindowSettings& remembered,
                                    CommandLineOverrides overrides) {
    settingsPath_ = path;
    remembered_ = remembered;
    overrides_ = overrides;
}

void MainWindow::saveSettings() {
    if (settingsPath_.isEmpty()) {
        return;
    }
    WindowSettings settings = currentSettings();
    // A file or the demo is for this run: the device stays the one last chosen.
    if (overrides_.input || input_.kind != InputChoice::Kind::kDevice) {
        settings.inputDevice = remembered_.inputDevice;
    }
    if (overrides_.handsFree) {
        settings.handsFree = remembered_.handsFree;
    }
    if (overrides_.pictures) {
        settings.pictureFolder = remembered_.pictureFolder;
        settings.saveEveryFrame = remembered_.saveEveryFrame;
    }
    if (restoredPosition_) {
        WindowSettings sinceRestore = settings;
        if (sinceRestore.windowPosition == restoredPosition_) {
            sinceRestore.windowPosition.reset();
        }
        if (sinceRestore == WindowSettings{}) {
            return;
        }
    }
    const QString error = tarnview::saveSettings(settingsPath_, settings);
    if (!error.isEmpty()) {
        logLine(error);
    }
}

QString MainWindow::ask(Question question, const QString& start) {
    return chooser_(question, start);
}

void MainWindow::showKeyboardHelp() {
    auto* box = new QMessageBox(
        QMessageBox::NoIcon, QStringLiteral("Keyboard and mouse"),
        QStringLiteral(
            "Left click on the live band or the enlarged picture: that line becomes the top "
            "line of the frame.\n"
            "Click in a slider's groove: a fifth of its range towards the click.\n"
            "Arrow keys: one step of the slider that has the focus; Page Up and Page Down: a "
            "fifth of its range; Home and End: its ends.\n"
            "Mouse wheel: moves a slider only once it has the focus (click it or Tab to it), "
            "so scrolling over the window never retunes.\n"
            "Tab and Shift+Tab: the next and previous control; Space: press the button or "
            "check box that has the focus.\n"
            "Ctrl+O: open an audio file; Ctrl+S: save the picture; Ctrl+Q: quit.\n"
            "Alt with the underlined letter: open a menu."),
        QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("keyboardHelpBox"));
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
