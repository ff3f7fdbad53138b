#include "ui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#include "core/constants.h"
#include "engine/controls.h"
#include "engine/hands_free.h"
#include "gallery/frame_picture.h"
#include "gallery/png_file.h"
#include "picture/recording_file.h"
#include "ui/canvas_view.h"
#include "ui/control_ids.h"
#include "ui/gallery/gallery_window.h"
#include "ui/mixer.h"
#include "ui/options.h"

namespace tarnview {
namespace {

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

void logLine(const QString& text) {
    std::fprintf(stderr, "tarnview: %s\n", text.toLocal8Bit().constData());
}

// Where the platform places windows itself, a program's position is ignored or refused.
bool platformPlacesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// One fifth of the range, the page a classic desktop gives a trackbar by default: a click in
// the groove moves a noticeable but not a drastic amount.
int pageStepOf(int maximum) {
    return std::max(1, maximum / 5);
}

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

// Numbered like tarnview-cli export's pictures, so both make the same folder.
QString numberedFrame(const QString& folder, int number) {
    return QDir(folder).filePath(QStringLiteral("frame-%1.png").arg(number, 4, 10, QChar(u'0')));
}

// The value a slider action leaves behind: sliderPosition() already holds it when
// actionTriggered is emitted, for drags, keys and clicks in the channel alike.
void onSliderAction(QSlider* slider, QObject* context, std::function<void(int)> apply) {
    QObject::connect(slider, &QSlider::actionTriggered, context,
                     [slider, apply = std::move(apply)](int) { apply(slider->sliderPosition()); });
}

// The check box's 115 pixels hold its text only with a box and gap as small as a classic
// desktop's (13 and 2 pixels); the default style's are wider and would cut the text.
class CompactCheckBoxStyle : public QProxyStyle {
  public:
    explicit CompactCheckBoxStyle(QObject* owner) : QProxyStyle() { setParent(owner); }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
            case PM_IndicatorWidth:
            case PM_IndicatorHeight:
                return 13;
            case PM_CheckBoxLabelSpacing:
                return 2;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

}  // namespace

MainWindow::MainWindow(Receiver& receiver, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      receiver_(receiver),
      mixerProgram_(QString::fromLatin1(kMixerProgram)),
      sourceFactory_(makeSampleSource),
      deviceLister_(captureDevices),
      chooser_([this](Question question, const QString& start) {
          return askWithDialog(this, question, start);
      }) {
    setWindowTitle(QString::fromLatin1(kWindowCaption));
    setFont(QFont(QStringLiteral("Liberation Sans"), 8));
    frameSaver_.setFolder(defaultPictureFolder().toStdString());

    // The menu bar sits above the receiver area, which keeps its size and layout exactly.
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("receiverArea"));
    area_->setFixedSize(kWindowWidth, kWindowHeight);
    area_->setMouseTracking(true);
    area_->setCursor(Qt::ArrowCursor);
    area_->installEventFilter(this);
    menuBar_ = new QMenuBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(area_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    buildControls();
    connectControls();
    buildMenus();
    receiver_.setObserver(this);
}

MainWindow::~MainWindow() {
    receiver_.setObserver(nullptr);
    if (source_) {
        source_->setBlockSink({});
    }
}

void MainWindow::place(QWidget* widget, int id, const char* name, int x, int y, int width,
                       int height) {
    widget->setParent(area_);
    widget->setProperty(kControlIdProperty, id);
    if (name != nullptr) {
        widget->setObjectName(QString::fromLatin1(name));
    }
    widget->setGeometry(x, y, width, height);
    // An explicit cursor, so a control never inherits the cross-hair the window may show.
    if (!widget->testAttribute(Qt::WA_TransparentForMouseEvents)) {
        widget->setCursor(Qt::ArrowCursor);
    }
}

QPushButton* MainWindow::addToggleButton(int id, const char* name, const char* text, int x, int y) {
    auto* button = new QPushButton(QString::fromLatin1(text), area_);
    button->setCheckable(true);
    place(button, id, name, x, y, 75, 25);
    return button;
}

QLabel* MainWindow::addLabel(int id, const char* name, const QString& text, int x, int y, int width,
                             int height) {
    auto* label = new QLabel(text, area_);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    place(label, id, name, x, y, width, height);
    return label;
}

CanvasView* MainWindow::addCanvas(int id, const char* name, const Canvas& canvas, int x, int y) {
    auto* view = new CanvasView(canvas, area_);
    place(view, id, name, x, y, canvas.width(), canvas.height());
    return view;
}

QSlider* MainWindow::addSlider(int id, const char* name, int x, int y, int width, int height,
                               int maximum, int position) {
    auto* slider = new QSlider(Qt::Horizontal, area_);
    slider->setRange(0, maximum);
    slider->setValue(position);
    slider->setPageStep(pageStepOf(maximum));
    // Focus by click or Tab only: the wheel moves a slider the user has chosen, never one the
    // pointer happens to pass over.
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->installEventFilter(this);
    // Ticks at both ends only, like a trackbar without automatic ticks.
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(maximum);
    place(slider, id, name, x, y, width, height);
    return slider;
}

void MainWindow::addLine(int x, int y, int width, int height) {
    auto* line = new QWidget(area_);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Qt::black);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    place(line, kUnaddressedId, nullptr, x, y, width, height);
}

// Creation order is the stacking order: later controls lie on top of the group box.
void MainWindow::buildControls() {
    picture_ = addCanvas(kPictureId, "kPictureId", receiver_.pictureStage().picture(), kPictureLeft,
                         kPictureTop);

    equaliserButton_ =
        addToggleButton(kEqualiserButtonId, "kEqualiserButtonId", "Equaliser ", 400, 10);
    mixerButton_ = new QPushButton(QStringLiteral("Mixer"), area_);
    place(mixerButton_, kMixerButtonId, "kMixerButtonId", 400, 36, 75, 25);
    colourOffButton_ =
        addToggleButton(kColourOffButtonId, "kColourOffButtonId", "Colour off", 400, 62);
    saveVideoButton_ =
        addToggleButton(kSaveVideoButtonId, "kSaveVideoButtonId", "Save video", 476, 36);
    correlatorOffButton_ = addToggleButton(kCorrelatorOffButtonId, "kCorrelatorOffButtonId",
                                           "Correlator OFF", 476, 10);
    // In the window's font this caption is a pixel or two wider than the button's 73 pixels
    // inside its frame; letters a fifth of a pixel closer make it fit without cutting it.
    QFont closer = correlatorOffButton_->font();
    closer.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    correlatorOffButton_->setFont(closer);
    negativeModulation_ = new QCheckBox(QStringLiteral("Negative modulation"), area_);
    negativeModulation_->setStyle(new CompactCheckBoxStyle(negativeModulation_));
    place(negativeModulation_, kNegativeModulationId, "kNegativeModulationId", 320, 450, 115, 20);
    negativeModulation_->setChecked(true);
    // Hands-free is off when the window starts: unchecked, in the free space beside the
    // picture area.
    auto_ = new QCheckBox(QStringLiteral("Auto"), area_);
    auto_->setStyle(new CompactCheckBoxStyle(auto_));
    place(auto_, kAutoCheckBoxId, "kAutoCheckBoxId", 320, 425, 115, 20);

    statusLabel_ = addLabel(kStatusLabelId, "kStatusLabelId", QString(), 20, 500, 310, 14);
    // A long text is shortened to the label and shown whole as its tooltip.
    statusLabel_->setWordWrap(false);
    waterfall_ = addCanvas(kWaterfallId, "kWaterfallId", receiver_.waterfall(), 5, 10);
    levelBar_ = addCanvas(kLevelBarId, "kLevelBarId", receiver_.levelBar(), 353, 10);

    auto* tuning = new QGroupBox(QStringLiteral("Tuning"), area_);
    place(tuning, kTuningFrameId, "kTuningFrameId", 324, 190, 153, 215);
    QPalette tuningPalette = tuning->palette();
    tuningPalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    tuning->setPalette(tuningPalette);

    frequencyChart_ =
        addCanvas(kFrequencyChartId, "kFrequencyChartId", receiver_.frequencyChart(), 356, 220);
    addLine(430, 219, 1, 70);
    addLine(427, 219, 4, 1);
    addLine(427, 254, 4, 1);
    addLine(427, 289, 4, 1);
    addLabel(kScaleTopLabelId, nullptr, QStringLiteral("+ 35Hz"), 431, 215, 35, 14);
    addLabel(kScaleCentreLabelId, nullptr, QStringLiteral("+ 0Hz"), 431, 247, 35, 20);
    addLabel(kScaleBottomLabelId, nullptr, QStringLiteral("- 35Hz"), 431, 281, 35, 14);
    frequencyLabel_ = addLabel(kFrequencyLabelId, "kFrequencyLabelId",
                               QStringLiteral("Frequency offset "), 335, 320, 130, 14);

    clockErrorSlider_ = addSlider(kClockErrorSliderId, "kClockErrorSliderId", 5, 145, 347, 30,
                                  kClockErrorSliderMax, kClockErrorSliderStart);
    clockErrorLabel_ = addLabel(kClockErrorLabelId, "kClockErrorLabelId",
                                QStringLiteral("Clock error 0.000%"), 370, 155, 100, 20);
    carrierTuneSlider_ = addSlider(kCarrierTuneSliderId, "kCarrierTuneSliderId", 330, 350, 140, 25,
                                   kCarrierTuneSliderMax, kCarrierTuneSliderStart);
    carrierTuneLabel_ = addLabel(kCarrierTuneLabelId, "kCarrierTuneLabelId",
                                 QStringLiteral("Carrier tune 1500Hz"), 350, 385, 120, 14);
    saturationSlider_ = addSlider(kSaturationSliderId, "kSaturationSliderId", 400, 90, 140, 25,
                                  kSaturationSliderMax, kSaturationSliderStart);
    saturationLabel_ = addLabel(kSaturationLabelId, "kSaturationLabelId",
                                QStringLiteral("Colour saturation  100%"), 410, 120, 160, 14);
}

void MainWindow::connectControls() {
    ReceiverState& state = receiver_.state();
    // A slider the user moves is the user's choice, also while hands-free is on.
    onSliderAction(clockErrorSlider_, this, [this, &state](int position) {
        receiver_.handsFree().userSetClock();
        clockErrorLabel_->setText(fromStd(applyClockErrorSlider(state, position)));
    });
    onSliderAction(carrierTuneSlider_, this, [this, &state](int position) {
        receiver_.handsFree().userTunedCarrier();
        carrierTuneLabel_->setText(fromStd(applyCarrierTuneSlider(state, position)));
    });
    onSliderAction(saturationSlider_, this, [this, &state](int position) {
        saturationLabel_->setText(fromStd(applySaturationSlider(state, position)));
    });
    connect(equaliserButton_, &QPushButton::clicked, this, [&state] { toggleEqualiser(state); });
    connect(colourOffButton_, &QPushButton::clicked, this, [&state] { toggleColour(state); });
    connect(correlatorOffButton_, &QPushButton::clicked, this,
            [&state] { toggleCorrelator(state); });
    connect(negativeModulation_, &QCheckBox::clicked, this,
            [&state] { toggleNegativeModulation(state); });
    connect(auto_, &QCheckBox::clicked, this, [this](bool on) {
        overrides_.handsFree = false;
        setHandsFree(on);
    });
    connect(saveVideoButton_, &QPushButton::clicked, this, &MainWindow::toggleRecording);
    connect(mixerButton_, &QPushButton::clicked, this,
            [this] { startMixer(mixerProgram_, mixerArguments_); });
}

void MainWindow::setMixerCommand(const QString& program, const QStringList& arguments) {
    mixerProgram_ = program;
    mixerArguments_ = arguments;
}

QWidget* MainWindow::control(int id) const {
    for (QWidget* child : area_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->property(kControlIdProperty).toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

void MainWindow::feedBlock(std::span<const std::int16_t> samples) {
    receiver_.feedBlock(samples);
    writeFramePicture();
}

void MainWindow::listenTo(SampleSource& source) {
    source.setBlockSink([this](std::span<const std::int16_t> block) { feedBlock(block); });
    connect(&source, &SampleSource::inputLost, this, &MainWindow::showInputLost);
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
    receiver_.handsFree().setSettings(on ? HandsFreeSettings::all() : HandsFreeSettings{});
    auto_->setChecked(on);
    autoAction_->setChecked(on);
}

// Programmatic positions emit no slider action, so this never counts as the user's choice.
void MainWindow::showHandsFreeSettings() {
    const HandsFreeSettings& settings = receiver_.handsFree().settings();
    const ReceiverState& state = receiver_.state();
    if (settings.clock) {
        clockErrorSlider_->setValue(clockErrorSliderPosition(state));
        clockErrorLabel_->setText(fromStd(clockErrorLabel(state)));
    }
    if (settings.carrier) {
        carrierTuneSlider_->setValue(carrierTuneSliderPosition(state));
        carrierTuneLabel_->setText(fromStd(carrierTuneLabel(state)));
    }
}

void MainWindow::packetCompleted(const PacketReport& report) {
    frameSaver_.packetCompleted(report, receiver_.pictureStage().picture(), WallClock::now());
    frequencyLabel_->setText(fromView(report.frequencyLabel));
    showRecordingState();
    showHandsFreeSettings();
    picture_->refresh();
    waterfall_->refresh();
    levelBar_->refresh();
    frequencyChart_->refresh();
}

void MainWindow::toggleRecording() {
    receiver_.recorder().toggleRecording(receiver_.state());
    showRecordingState();
}

void MainWindow::showRecordingState() {
    const Recorder& recorder = receiver_.recorder();
    // The label shows the recorder's news; other news (a picture not saved, a new input) stays
    // until the recorder has some.
    const QString news = fromView(recorder.label());
    if (news != recorderLabelShown_) {
        recorderLabelShown_ = news;
        showStatus(news);
    }
    // The label is overwritten by the next recording; the log keeps what went wrong.
    if (recorder.failures() > failuresLogged_) {
        failuresLogged_ = recorder.failures();
        const std::string_view label = recorder.label();
        std::fprintf(stderr, "tarnview: %.*s\n", static_cast<int>(label.size()), label.data());
    }
    saveVideoButton_->setText(fromView(recorder.buttonCaption()));
    // Pressed exactly while a file is open: a recording that failed has ended.
    saveVideoButton_->setChecked(receiver_.state().recordingOn);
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

void MainWindow::setCursorForPosition(int x, int y) {
    area_->setCursor(pictureRegionAt(x, y) == PictureRegion::kNone ? Qt::ArrowCursor
                                                                   : Qt::CrossCursor);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            setCursorForPosition(at.x(), at.y());
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton) {
                const QPoint at = press->position().toPoint();
                setCursorForPosition(at.x(), at.y());
                if (clickPicture(receiver_.state(), at.x(), at.y())) {
                    receiver_.handsFree().userAlignedFrame();
                }
            }
        }
        return false;
    }
    if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && !widget->hasFocus()) {
            event->ignore();
            return true;
        }
    }
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    receiver_.recorder().closeRecording(receiver_.state());
    // A window that never showed (its input would not start) has nothing new to remember.
    if (isVisible()) {
        saveSettings();
    }
    event->accept();
}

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

void MainWindow::showStatus(const QString& text) {
    statusText_ = text;
    const QString shown =
        statusLabel_->fontMetrics().elidedText(text, Qt::ElideRight, statusLabel_->width());
    statusLabel_->setText(shown);
    statusLabel_->setToolTip(shown == text ? QString() : text);
}

QString MainWindow::switchInput(const InputChoice& choice) {
    SourceChoice made = sourceFactory_(choice);
    if (!made.source) {
        return made.error;
    }
    return useSource(std::move(made.source), choice);
}

QString MainWindow::useSource(std::unique_ptr<SampleSource> source, const InputChoice& choice) {
    // A new listener cannot bind the port the current one holds (a new rate for the same
    // sender): the current one closes first, and comes back if the new one cannot start.
    const bool samePort = source_ && input_.kind == InputChoice::Kind::kUdp &&
                          choice.kind == InputChoice::Kind::kUdp && input_.name == choice.name;
    if (samePort) {
        const InputChoice previous = input_;
        retireSource(false);
        if (!source->start()) {
            QString error = source->errorText();
            SourceChoice again = sourceFactory_(previous);
            if (again.source && again.source->start()) {
                adoptSource(std::move(again.source), previous);
                return error;
            }
            return QStringLiteral("%1; %2 could not be opened again")
                .arg(error, describeInput(previous));
        }
        adoptSource(std::move(source), choice);
        return {};
    }
    if (!source->start()) {
        return source->errorText();
    }
    retireSource(true);
    adoptSource(std::move(source), choice);
    return {};
}

void MainWindow::retireSource(bool later) {
    if (!source_) {
        return;
    }
    // Its blocks and reports end here; it stops when it is deleted.
    source_->setBlockSink({});
    source_->disconnect(this);
    if (later) {
        source_.release()->deleteLater();
    } else {
        source_.reset();
    }
}

void MainWindow::adoptSource(std::unique_ptr<SampleSource> source, const InputChoice& choice) {
    source_ = std::move(source);
    listenTo(*source_);
    connect(source_.get(), &SampleSource::failed, this, &MainWindow::inputFailed);
    input_ = choice;
    showInputLost(0);
}

void MainWindow::chooseInput(const InputChoice& choice) {
    const QString error = switchInput(choice);
    if (!error.isEmpty()) {
        showStatus(QStringLiteral("Input unchanged: %1").arg(error));
        logLine(statusText_);
        return;
    }
    overrides_.input = false;
    showStatus(QStringLiteral("Receiving from %1").arg(describeInput(choice)));
    logLine(statusText_);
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
        const ReceiverState& state = receiver_.state();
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
    ReceiverState& state = receiver_.state();
    // The clock first: the carrier tune takes the clock error of the moment it is set.
    clockErrorSlider_->setValue(settings.clockErrorPosition);
    clockErrorLabel_->setText(fromStd(applyClockErrorSlider(state, settings.clockErrorPosition)));
    carrierTuneSlider_->setValue(settings.carrierTunePosition);
    carrierTuneLabel_->setText(
        fromStd(applyCarrierTuneSlider(state, settings.carrierTunePosition)));
    saturationSlider_->setValue(settings.saturationPosition);
    saturationLabel_->setText(fromStd(applySaturationSlider(state, settings.saturationPosition)));

    const auto setToggle = [&state](QAbstractButton* button, bool on,
                                    void (*toggle)(ReceiverState&)) {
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
