#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>

#include "core/constants.h"
#include "ui/receiver_controls.h"
#include "ui/settings.h"
#include "ui/window_text.h"

namespace tarnview {

MainWindow::MainWindow(Receiver& receiver, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      receiver_(receiver),
      switcher_([this](std::span<const std::int16_t> block) { feedBlock(block); }),
      deviceLister_(captureDevices),
      chooser_([this](Question question, const QString& start) {
          return askWithDialog(this, question, start);
      }) {
    setWindowTitle(QString::fromLatin1(kWindowCaption));
    setFont(QFont(QStringLiteral("Liberation Sans"), 8));

    // The menu bar sits above the receiver area, which keeps its size and layout exactly.
    area_ = new ReceiverArea({&receiver_.pictureStage().picture(), &receiver_.waterfall().canvas(),
                              &receiver_.levelBar().canvas(), &receiver_.frequencyChart().canvas()},
                             this);
    menuBar_ = new QMenuBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(area_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    controls_ = new ReceiverControls(*area_, receiver_, this);
    connect(controls_, &ReceiverControls::handsFreeChosen, this, [this](bool on) {
        keeper_.userChoseHandsFree();
        setHandsFree(on);
    });
    connect(&switcher_, &InputSwitcher::inputLost, this, &MainWindow::showInputLost);
    connect(&switcher_, &InputSwitcher::failed, this, &MainWindow::inputFailed);
    pictures_ = new WindowPictures(receiver_, this);
    connect(pictures_, &WindowPictures::saved, this, &MainWindow::pictureSaved);
    connect(pictures_, &WindowPictures::news, this, &MainWindow::showStatus);
    connect(pictures_, &WindowPictures::failed, this, &MainWindow::report);
    buildMenus();
    receiver_.setObserver(this);
}

MainWindow::~MainWindow() {
    receiver_.setObserver(nullptr);
}

void MainWindow::setMixerCommand(const QString& program, const QStringList& arguments) {
    controls_->setMixerCommand(program, arguments);
}

void MainWindow::feedBlock(std::span<const std::int16_t> samples) {
    receiver_.feedBlock(samples);
    pictures_->writePending();
}

void MainWindow::packetCompleted(const PacketReport& report) {
    pictures_->packetCompleted(report);
    controls_->packetCompleted(report);
    area_->refreshDisplays();
}

void MainWindow::report(const QString& text) {
    showStatus(text);
    logLine(text);
}

QString MainWindow::useSource(std::unique_ptr<SampleSource> source, const InputChoice& choice) {
    QString error = switcher_.use(std::move(source), choice);
    // The sender has to be told the port, and for port 0 only the system knows it.
    if (error.isEmpty() && choice.kind == InputChoice::Kind::kUdp) {
        report(QStringLiteral("Receiving from %1").arg(switcher_.describe()));
    }
    return error;
}

void MainWindow::showInputLost(qint64 totalSamples) {
    QString title = QString::fromLatin1(kWindowCaption);
    if (totalSamples > 0) {
        const double seconds = static_cast<double>(totalSamples) / kSampleRate;
        title += QStringLiteral(" - %1 s of input lost").arg(seconds, 0, 'f', 1);
    }
    setWindowTitle(title);
}

void MainWindow::setHandsFree(bool on) {
    controls_->setHandsFree(on);
    autoAction_->setChecked(on);
}

void MainWindow::setSaveEveryFrame(bool on) {
    pictures_->setSaveEveryFrame(on);
    saveEveryFrameAction_->setChecked(on);
}

void MainWindow::setPictureFolder(const QString& folder) {
    pictures_->setFolder(folder);
}

QString MainWindow::pictureFolder() const {
    return pictures_->folder();
}

void MainWindow::centreOnScreen() {
    if (platformPlacesWindows()) {
        return;
    }
    const QScreen* screen =
        this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    layout()->activate();
    const QRect available = screen->availableGeometry();
    const QPoint areaOffset = area_->mapTo(this, QPoint(0, 0));
    // setGeometry places the client area, where move() would place the frame's corner and
    // leave the window half a title bar low.
    const QPoint client(available.x() + (available.width() - kWindowWidth) / 2 - areaOffset.x(),
                        available.y() + (available.height() - kWindowHeight) / 2 - areaOffset.y());
    setGeometry(QRect(client, size()));
}

void MainWindow::applySettings(const WindowSettings& settings) {
    controls_->apply(settings);
    autoAction_->setChecked(settings.handsFree);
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
    controls_->read(settings);
    const InputChoice& input = switcher_.input();
    settings.inputDevice = input.kind == InputChoice::Kind::kDevice ? input.name : QString();
    const QString folder = pictureFolder();
    settings.pictureFolder = folder == defaultPictureFolder() ? QString() : folder;
    settings.saveEveryFrame = pictures_->saveEveryFrame();
    if (!platformPlacesWindows()) {
        settings.windowPosition = pos();
    }
    return settings;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    receiver_.recorder().stopRecording();
    // A window that never showed (its input would not start) has nothing new to remember.
    if (isVisible()) {
        const QString error = keeper_.save(currentSettings(), switcher_.input());
        if (!error.isEmpty()) {
            logLine(error);
        }
    }
    event->accept();
}

}  // namespace tarnview
