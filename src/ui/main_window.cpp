// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include "core/constants.h"
#include "displays/level_bar.h"
#include "picture/picture_area.h"
#include "ui/canvas_view.h"
#include "ui/control_names.h"
#include "ui/radio_window.h"
#include "ui/receiver_controls.h"
#include "ui/settings.h"
#include "ui/window_menus.h"
#include "ui/window_placement.h"
#include "ui/window_text.h"
#include "ui/x11_frame.h"

namespace tarnview {

// Joins the receiver to its input, controls, menus and pictures, and keeps the window on the
// screen. Sample blocks come from switcher_ through feedBlock() into the receiver, whose finished
// packets come back through packetCompleted() to refresh the pictures, controls and displays.
// Meanwhile the inputWatch_ timer compares sinceBlock_ with the quiet limit and marks a silent or
// finished input in inputStopped_, which the title shows until a block or a new input clears it.
// Placement works on the content's corner and is checked again once the window is exposed, when
// the frame's real size is known.
MainWindow::MainWindow(Receiver& receiver, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      receiver_(receiver),
      switcher_([this](std::span<const std::int16_t> block) { feedBlock(block); }),
      deviceLister_(captureDevices),
      chooser_([this](Question question, const QString& start) {
          return askWithDialog(this, question, start);
      }),
      radioChooser_([this](const RadioAnswer& start) {
          return askRadioInput(this, QStringLiteral("Radio (SDR)"), start);
      }) {
    setWindowTitle(QString::fromLatin1(kWindowCaption));
    setFont(QFont(QStringLiteral("Liberation Sans"), 8));

    // The menu bar sits above the receiver area, which keeps its size and layout exactly; on a
    // screen too small for both the area scrolls below the menus.
    area_ = new ReceiverArea({&receiver_.pictureStage().picture(), &receiver_.waterfall().canvas(),
                              &receiver_.levelBar().canvas(), &receiver_.frequencyChart().canvas()},
                             this);
    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("receiverScroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroller_->setWidget(area_);
    menuBar_ = new QMenuBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(scroller_);

    controls_ = new ReceiverControls(*area_, receiver_, this);
    connect(controls_, &ReceiverControls::handsFreeChosen, this, [this](bool on) {
        // Noted only here, on the user's own choice; a direct call of setHandsFree() leaves the
        // keeper untold.
        keeper_.userChoseHandsFree();
        setHandsFree(on);
    });
    connect(&switcher_, &InputSwitcher::inputLost, this, &MainWindow::showInputLost);
    connect(&switcher_, &InputSwitcher::failed, this, &MainWindow::inputFailed);
    connect(&switcher_, &InputSwitcher::radioChanged, this, [this](RadioSource* radio) {
        // The radio window may not have been made yet. When it has, it is also told of an input
        // that is no radio, as nullptr.
        if (radioWindow_ != nullptr) {
            radioWindow_->follow(radio);
        }
    });
    pictures_ = new WindowPictures(receiver_, this);
    connect(pictures_, &WindowPictures::saved, this, &MainWindow::pictureSaved);
    connect(pictures_, &WindowPictures::news, this, &MainWindow::showStatus);
    connect(pictures_, &WindowPictures::failed, this, &MainWindow::report);
    buildMenus();
    // Comes after buildMenus(), because contentSize() asks the menu bar for its height and an
    // empty bar would give the wrong one.
    setFixedSize(contentSize());
    receiver_.setObserver(this);
    showStatus(QStringLiteral("Starting the input"));
    // Four checks per quiet period, so silence is noticed at most about a quarter of the period
    // late. The timer is started by showInputLost(), when an input is adopted.
    inputWatch_.setInterval(kQuietMilliseconds / 4);
    connect(&inputWatch_, &QTimer::timeout, this, &MainWindow::watchInput);
}

MainWindow::~MainWindow() {
    // The receiver is held by reference and can outlive the window; left registered, it would
    // report to a destroyed object.
    receiver_.setObserver(nullptr);
}

void MainWindow::setMixerCommand(const QString& program, const QStringList& arguments) {
    controls_->setMixerCommand(program, arguments);
}

void MainWindow::feedBlock(std::span<const std::int16_t> samples) {
    // Restarted by each block, so elapsed() is the time since the last one arrived.
    sinceBlock_.start();
    // A block after a stall means the input is back: the stopped state goes from the title and the
    // status names the source again.
    if (!inputStopped_.isEmpty()) {
        inputStopped_.clear();
        showStatus(QStringLiteral("Receiving from %1").arg(switcher_.describe()));
        showTitle();
    }
    receiver_.feedBlock(samples);
    pictures_->writePending();
}

void MainWindow::packetCompleted(const PacketReport& report) {
    pictures_->packetCompleted(report);
    controls_->packetCompleted(report);
    area_->refreshDisplays();
    menus_->file.savePicture->setEnabled(pictures_->hasFrame());
}

// Called by the timer. inputStopped_ is empty, "no input" or "ended", and each state is announced
// once. "no input" can still turn into "ended", but "ended" stays until a block or a new input
// clears it.
void MainWindow::watchInput() {
    // A file that stalled before its end is said to have ended once it has.
    if (inputStopped_ == QLatin1String("ended") ||
        (!inputStopped_.isEmpty() && !switcher_.ended())) {
        return;
    }
    // Tested before the silence, since a source that has ended goes quiet as well and would
    // otherwise be reported as stalled.
    if (switcher_.ended()) {
        showInputStopped(QStringLiteral("ended"),
                         QStringLiteral("%1 has ended").arg(switcher_.describe()));
    } else if (sinceBlock_.isValid() && sinceBlock_.elapsed() >= kQuietMilliseconds) {
        // The time shown is that of the last block, not of this check: noticed at 14:00:10 after 6
        // s of silence, it reads 14:00:04. If no block has come yet, it is the time the input was
        // adopted.
        showInputStopped(QStringLiteral("no input"),
                         QStringLiteral("Nothing from %1 since %2")
                             .arg(switcher_.describe(), QDateTime::currentDateTime()
                                                            .addMSecs(-sinceBlock_.elapsed())
                                                            .toString(QStringLiteral("HH:mm:ss"))));
    }
}

void MainWindow::showInputStopped(const QString& state, const QString& text) {
    inputStopped_ = state;
    showStatus(text);
    showTitle();
    // Shown until the next packet redraws them from the receiver.
    area_->control<CanvasView>(kLevelBarId)->showInstead(LevelBar().canvas());
    if (receiver_.pictureStage().syncCountdown() > 0) {
        // The message area is blanked on a local Canvas, shown in place of the receiver's own
        // picture.
        Canvas picture = receiver_.pictureStage().picture();
        picture.fillRect(kMessageX, kMessageY, kPictureWidth - 1, kBandFirstRow + kBandRows - 1,
                         kBlack);
        area_->control<CanvasView>(kPictureId)->showInstead(picture);
    }
}

void MainWindow::report(const QString& text) {
    showStatus(text);
    logLine(text);
}

// On success the switcher has already emitted inputLost(0) from within use(), so the watch is
// running and the title names the new source before the status is set here. On an error the
// status, menus and radio window are left as they were.
QString MainWindow::useSource(std::unique_ptr<SampleSource> source, const InputChoice& choice) {
    QString error = switcher_.use(std::move(source), choice);
    if (!error.isEmpty()) {
        return error;
    }
    // The sender has to be told the port, and for port 0 only the system knows it.
    const QString receiving = QStringLiteral("Receiving from %1").arg(switcher_.describe());
    if (choice.kind == InputChoice::Kind::kUdp) {
        report(receiving);
    } else {
        showStatus(receiving);
    }
    showInputChecks();
    if (switcher_.radio() != nullptr) {
        showRadioWindow();
    }
    return error;
}

void MainWindow::showInputLost(qint64 totalSamples) {
    // Every new input starts with none lost: the moment to start watching it too.
    if (totalSamples == 0) {
        inputStopped_.clear();
        sinceBlock_.start();
        inputWatch_.start();
    }
    // The signal carries the total for this source, so it replaces the old figure and is not added
    // to it.
    inputLost_ = totalSamples;
    showTitle();
}

void MainWindow::showTitle() {
    QString title = QString::fromLatin1(kWindowCaption);
    if (switcher_.active()) {
        title += QStringLiteral(" - %1").arg(switcher_.describe());
    }
    if (inputLost_ > 0) {
        // Samples divided by samples per second; a loss under 0.05 s therefore reads "0.0 s".
        const double seconds = static_cast<double>(inputLost_) / kSampleRate;
        title += QStringLiteral(" - %1 s of input lost").arg(seconds, 0, 'f', 1);
    }
    if (!inputStopped_.isEmpty()) {
        title += QStringLiteral(" - ") + inputStopped_;
    }
    setWindowTitle(title);
}

void MainWindow::setHandsFree(bool on) {
    controls_->setHandsFree(on);
    menus_->receive.handsFree->setChecked(on);
}

void MainWindow::setSaveEveryFrame(bool on) {
    pictures_->setSaveEveryFrame(on);
    menus_->pictures.saveEveryFrame->setChecked(on);
}

void MainWindow::setPictureFolder(const QString& folder) {
    pictures_->setFolder(folder);
}

QString MainWindow::pictureFolder() const {
    return pictures_->folder();
}

void MainWindow::setRecordingFolder(const QString& folder) {
    // Kept here as well as in the recorder, so that currentSettings() can save it as it was given.
    recordingFolder_ = folder;
    receiver_.recorder().setDirectory(folder.toStdString());
}

QSize MainWindow::contentSize() const {
    // The menu bar's height depends on the width, as its entries wrap onto another row when they
    // do not fit.
    return {kWindowWidth, kWindowHeight + menuBar_->heightForWidth(kWindowWidth)};
}

QMargins MainWindow::frameMargins() const {
    const QRect frame = frameGeometry();
    const QRect content = geometry();
    // Right and bottom are subtracted edge from edge: QRect's are one pixel inside the true
    // border, and the difference cancels that.
    return {content.left() - frame.left(), content.top() - frame.top(),
            frame.right() - content.right(), frame.bottom() - content.bottom()};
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
    const QRect available = screen->availableGeometry();
    const int menuHeight = contentSize().height() - kWindowHeight;
    // Centres the receiver area alone and puts the menu bar above it. With 1000 pixels available,
    // an area 600 high and a menu bar of 24, the content starts at 200 - 24 = 176.
    placeAt({available.x() + (available.width() - kWindowWidth) / 2,
             available.y() + (available.height() - kWindowHeight) / 2 - menuHeight});
}

void MainWindow::placeAt(QPoint corner) {
    if (platformPlacesWindows()) {
        return;
    }
    // A corner outside every screen still gets a place, on the window's own screen or else the
    // primary one.
    const QScreen* screen = QGuiApplication::screenAt(corner);
    if (screen == nullptr) {
        screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const WindowPlacement placement = fit(corner, screen->availableGeometry(), frameMargins());
    // The fixed size goes first: setGeometry() cannot go beyond the minimum and maximum it sets,
    // so the old limits would hold back the new size.
    setFixedSize(placement.client.size());
    // setGeometry places the content, as it was saved; move() would place the frame's corner.
    setGeometry(placement.client);
}

WindowPlacement MainWindow::fit(QPoint corner, QRect available, QMargins frame) const {
    // A scroll bar that one direction needs takes room from the other: asked for as well, the
    // area need not scroll both ways where the screen is short in one only.
    // At a fractional scale the bar may come out a pixel wider than it asks for.
    const int bar = scroller_->verticalScrollBar()->sizeHint().width() + 1;
    const QSize content = contentSize();
    // A first placement without scroll bars, only to learn which direction falls short.
    const QRect first = placeWindow(content, corner, available, frame).client;
    QSize wanted = content;
    // Too little height brings a vertical bar, which costs width, and the other way round. For
    // content of 800 x 620 and a bar of 15, a screen that allows only 580 rows makes the wanted
    // size 815 x 620, which is then placed afresh.
    if (first.height() < content.height()) {
        wanted.rwidth() += bar;
    }
    if (first.width() < content.width()) {
        wanted.rheight() += bar;
    }
    return placeWindow(wanted, corner, available, frame);
}

// Fits the window again with the frame it really has. Where x11Frame() gives nothing, Qt's own
// geometry and margins have to do.
void MainWindow::keepFrameOnScreen() {
    const std::optional<X11Frame> real = x11Frame(this);
    if (!real) {
        placeAt(geometry().topLeft());
        return;
    }
    // The content's centre picks the screen, since a corner may lie just off it or on a neighbour.
    const QScreen* screen = QGuiApplication::screenAt(real->content.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QMargins frame(
        real->content.left() - real->frame.left(), real->content.top() - real->frame.top(),
        real->frame.right() - real->content.right(), real->frame.bottom() - real->content.bottom());
    const WindowPlacement placement =
        fit(real->content.topLeft(), screen->availableGeometry(), frame);
    // Moved by what X says is wrong, from where Qt believes the window is.
    const QPoint shift = placement.client.topLeft() - real->content.topLeft();
    // Already in place with the right size: leaving it alone avoids a needless move.
    if (shift.isNull() && placement.client.size() == size()) {
        return;
    }
    setFixedSize(placement.client.size());
    // If X has the content's top at -5 and the fit asks for 20, the shift is 25 down, added to the
    // position Qt reports even where that differs from X's.
    setGeometry(QRect(geometry().topLeft() + shift, placement.client.size()));
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWindow* window = windowHandle()) {
        // A window can be shown many times; removing the filter first keeps it installed once.
        // Each show asks for a new check of the frame.
        window->removeEventFilter(this);
        window->installEventFilter(this);
        checkFrameOnExposure_ = true;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The window manager's frame is known once the window is on the screen: only then can the
    // title bar be kept there too.
    if (checkFrameOnExposure_ && watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        // Cleared before the move, which can itself bring further expose events; those must not
        // start the check again.
        checkFrameOnExposure_ = false;
        keepFrameOnScreen();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::applySettings(const WindowSettings& settings) {
    controls_->apply(settings);
    menus_->receive.handsFree->setChecked(settings.handsFree);
    setPictureFolder(settings.pictureFolder);
    setSaveEveryFrame(settings.saveEveryFrame);
    setRecordingFolder(settings.recordingFolder);
    radio_ = settings.radio;
    // The saved corner counts only if the middle of the content's top edge is on a screen. With a
    // width of 800, a corner at (-100, 50) is tested at (300, 50) and may be kept; a position on a
    // monitor since unplugged leads to centring instead.
    if (settings.windowPosition && !platformPlacesWindows() &&
        QGuiApplication::screenAt(*settings.windowPosition + QPoint(kWindowWidth / 2, 0)) !=
            nullptr) {
        placeAt(*settings.windowPosition);
    } else {
        centreOnScreen();
    }
}

WindowSettings MainWindow::currentSettings() const {
    WindowSettings settings;
    controls_->read(settings);
    const InputChoice& input = switcher_.input();
    // Only a capture device is remembered by name here; with another kind of input the field is
    // left empty.
    settings.inputDevice = input.kind == InputChoice::Kind::kDevice ? input.name : QString();
    settings.radio = radio_;
    const QString folder = pictureFolder();
    // The default folder is stored as an empty string, so a path is saved only when it differs
    // from the default.
    settings.pictureFolder = folder == defaultPictureFolder() ? QString() : folder;
    settings.saveEveryFrame = pictures_->saveEveryFrame();
    settings.recordingFolder = recordingFolder_;
    if (!platformPlacesWindows()) {
        // The content's corner, without the frame, which is what placeAt() takes when the settings
        // are applied; saving the frame's corner would shift the window at each start.
        settings.windowPosition = geometry().topLeft();
    }
    return settings;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Done whether or not the window was ever shown, so that a recording is ended on each way of
    // closing.
    receiver_.recorder().stopRecording();
    // A window that never showed (its input would not start) has nothing new to remember.
    if (isVisible()) {
        const QString error = keeper_.save(currentSettings(), switcher_.input());
        if (!error.isEmpty()) {
            // Settings that cannot be saved are logged, and the window closes all the same.
            logLine(error);
        }
    }
    event->accept();
}

}  // namespace tarnview
