#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "core/constants.h"
#include "engine/controls.h"
#include "engine/hands_free.h"
#include "ui/canvas_view.h"
#include "ui/control_ids.h"
#include "ui/mixer.h"
#include "ui/options.h"
#include "ui/window_text.h"

namespace tarnview {
namespace {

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
    waterfall_ = addCanvas(kWaterfallId, "kWaterfallId", receiver_.waterfall().canvas(), 5, 10);
    levelBar_ = addCanvas(kLevelBarId, "kLevelBarId", receiver_.levelBar().canvas(), 353, 10);

    auto* tuning = new QGroupBox(QStringLiteral("Tuning"), area_);
    place(tuning, kTuningFrameId, "kTuningFrameId", 324, 190, 153, 215);
    QPalette tuningPalette = tuning->palette();
    tuningPalette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    tuning->setPalette(tuningPalette);

    frequencyChart_ = addCanvas(kFrequencyChartId, "kFrequencyChartId",
                                receiver_.frequencyChart().canvas(), 356, 220);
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
    ReceptionSettings& state = receiver_.settings();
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
    const ReceptionSettings& state = receiver_.settings();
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
    receiver_.recorder().toggleRecording();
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
    saveVideoButton_->setText(recorder.recordingOn()    ? QStringLiteral("Close file")
                              : recorder.path().empty() ? QStringLiteral("Save video")
                                                        : QStringLiteral("Record"));
    // Pressed exactly while a file is open: a recording that failed has ended.
    saveVideoButton_->setChecked(receiver_.recorder().recordingOn());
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
                if (clickPicture(receiver_.pictureStage(), at.x(), at.y())) {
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
    receiver_.recorder().stopRecording();
    // A window that never showed (its input would not start) has nothing new to remember.
    if (isVisible()) {
        saveSettings();
    }
    event->accept();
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

}  // namespace tarnview
