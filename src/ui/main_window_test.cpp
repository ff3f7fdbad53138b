// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on the offscreen platform: layout at start, what each control does to the
// receiver settings, mouse clicks on the picture, recording captions, packet-driven labels, and
// the faults a first user found.
#include <sys/resource.h>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/controls.h"
#include "engine/receiver.h"
#include "fixtures/slider_cases.h"
#include "picture/picture_area.h"
#include "picture/recording_file.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"
#include "ui/canvas_view.h"
#include "ui/control_names.h"
#include "ui/main_window.h"
#include "ui/window_placement.h"

namespace tarnview {
namespace {

using namespace slider_cases;

// Stands in for the sound card: hands over blocks and reports lost input when told to.
class ScriptedSource : public SampleSource {
  public:
    bool start() override { return true; }
    // Tests look at the window right after this returns, so the block has to reach the receiver
    // and the labels within the call, not through a queued event.
    void send(std::span<const std::int16_t> block) { deliver(block); }
    void reportLost(qint64 totalSamples) { emit inputLost(totalSamples); }
};

// How many of this process's open file descriptors refer to the file at `path`.
int descriptorsOn(const std::string& path) {
    const std::filesystem::path file = std::filesystem::canonical(path);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor can be gone by the time its link is read, such as one that was open only
        // for a moment. The error overload turns that into an entry that is not counted instead of
        // an exception.
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        count += !error && target == file ? 1 : 0;
    }
    return count;
}

// A file that runs out when told to.
class EndingSource : public ScriptedSource {
  public:
    // Changing the flag emits nothing, so the window can learn of the end only by asking.
    bool ended() const override { return ended_; }
    bool ended_ = false;
};

// Long enough that a failure naming it is far wider than the 310-pixel status label.
QString missingFolder(const QTemporaryDir& directory) {
    // Neither level of this path is created, so a recording opened below it fails, while the
    // temporary directory itself stays valid.
    return directory.filePath(
        QStringLiteral("a-folder-that-is-not-there/with-a-name-long-enough-to-overflow-the-label"));
}

}  // namespace

// Qt Test runs the private slots as test functions. A slot with the suffix _data fills the table
// for the slot of the same name, which then runs once for each row, with init and cleanup around
// every run. Helpers must therefore stay out of the slots section, or they would be run as tests.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void windowHasItsCaptionAndFixedClientArea();
    void everyControlStartsWhereTheLayoutPutsIt_data();
    void everyControlStartsWhereTheLayoutPutsIt();
    void everyTextFitsItsControl();
    void controlsStartInTheirInitialState();
    void graphicAreasStartCleared();
    void clockErrorSliderSetsCorrectionAndLabel_data();
    void clockErrorSliderSetsCorrectionAndLabel();
    void carrierTuneSliderSetsStepAndLabel_data();
    void carrierTuneSliderSetsStepAndLabel();
    void carrierTuneTakesTheClockErrorAtTheMomentItMoves();
    void saturationSliderSetsSaturationAndLabel_data();
    void saturationSliderSetsSaturationAndLabel();
    void keysAndChannelClicksActLikeDragging();
    void releasingTheThumbChangesNothing();
    void togglesFlipTheirSettingAndTwoClicksRestoreIt();
    void clickOnThePictureSetsTheLineCountdown_data();
    void clickOnThePictureSetsTheLineCountdown();
    void cursorIsACrossHairOnlyOverThePictureRegions();
    void saveVideoStartsAndStopsARecording();
    void closingTheWindowClosesAnOpenRecording();
    void mixerButtonStartsItsProgramOrChangesNothing();
    void packetsRefreshLabelsAndDisplays();
    void lostInputShowsInTheTitleAndTheReceiverGoesOn();

    // Faults a first user ran into; each case fails on the window as it was.
    void saveVideoIsReleasedWhenARecordingCannotStart();
    void saveVideoAfterAFailedWriteStartsANewRecording();
    void theAreaNotTheFrameCornerIsCentred();
    void aPageIsAFifthOfTheRange();
    void theWheelLeavesAnUnfocusedSliderAlone();
    void aLongStatusIsShortenedAndWholeInTheTooltip();
    void canvasesAreSharpAtWholeScalesOnly_data();
    void canvasesAreSharpAtWholeScalesOnly();

    // Faults a new user ran into; each case fails on the window as it was.
    void theEndOfTheInputIsShown_data();
    void theEndOfTheInputIsShown();
    void statusAndTitleFromTheFirstMoment();
    void theFrameStaysOnTheScreen_data();
    void theFrameStaysOnTheScreen();
    void everyControlIsReachableInASmallWindow();
    void everyControlHasATooltipAndTabReadsInOrder();
    void theFrequencyOffsetIsReadableWhole_data();
    void theFrequencyOffsetIsReadableWhole();

  private:
    template <typename T>
    T* controlAs(const char* name) {
        // A QVERIFY here would only return from this helper and leave the caller with a null
        // pointer, so a missing control ends the whole run with its name.
        auto* widget = window_->area()->control<T>(name);
        if (widget == nullptr) {
            qFatal("control %s missing or of the wrong kind", name);
        }
        return widget;
    }
    QString labelText(const char* name) { return controlAs<QLabel>(name)->text(); }
    // A drag of the thumb to the position, then the release.
    void drag(const char* sliderName, int position);
    void clickAt(int x, int y);

    // The window works on a reference to the receiver. Declared in this order, the members are
    // also destroyed in the right order, window first, should cleanup not have run.
    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<MainWindow> window_;
};

// A new receiver and window for each run keep one row's slider positions, settings and recording
// from leaking into the next.
void MainWindowTest::init() {
    receiver_ = std::make_unique<Receiver>();
    window_ = std::make_unique<MainWindow>(*receiver_);
    // The path does not exist, so a click on Mixer cannot start a real program on the machine
    // running the tests.
    window_->setMixerCommand(QStringLiteral("/nonexistent/mixer"), {});
    window_->show();
    // Clicks go through the platform window, so it has to exist and be exposed before a test body
    // begins.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void MainWindowTest::cleanup() {
    // The window goes first, since it still refers to the receiver while it is being taken down.
    window_.reset();
    receiver_.reset();
}

// Moves the slider as a mouse would: pressed, moved, released. Qt reports nothing when the
// position asked for is the one the slider already has, so a test that needs an update has to
// start from another position.
void MainWindowTest::drag(const char* sliderName, int position) {
    auto* slider = controlAs<QSlider>(sliderName);
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    slider->setSliderDown(false);
}

// Through the platform window, so the click goes wherever Qt routes it (over a graphic area
// it must still reach the main window).
void MainWindowTest::clickAt(int x, int y) {
    // The point is given in the receiver area's own coordinates, like the geometry table; mapTo
    // adds the offset of the area below the menu bar.
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {},
                      window_->area()->mapTo(window_.get(), QPoint(x, y)));
}

void MainWindowTest::windowHasItsCaptionAndFixedClientArea() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("Tarnview - 128x96 pixels"));
    // The receiver area lies whole below the menu bar, and nothing can resize either.
    auto* menuBar = window_->findChild<QMenuBar*>();
    QVERIFY(menuBar != nullptr && menuBar->isVisible());
    QVERIFY(menuBar->height() > 0);
    QCOMPARE(QRect(window_->area()->mapTo(window_.get(), QPoint(0, 0)), window_->area()->size()),
             QRect(0, menuBar->height(), 580, 520));
    // The height is 520 for the area plus whatever the style gives the menu bar, so the bar's
    // height is measured and not written down.
    QCOMPARE(window_->size(), QSize(580, 520 + menuBar->height()));
    // Equal minimum and maximum sizes are what makes the window fixed, so the Maximise button has
    // to be missing as well.
    QCOMPARE(window_->minimumSize(), window_->size());
    QCOMPARE(window_->maximumSize(), window_->size());
    QVERIFY(!(window_->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The font the window was given, not merely the one it asked for.
    const QFontInfo font(window_->font());
    // Needs the font installed on the machine: with a substitute, QFontInfo names the substitute
    // and the pixel widths checked elsewhere no longer hold.
    QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(font.pointSize(), 8);
}

// Positions are relative to the receiver area, so the menu bar does not shift them. The text
// column is compared for buttons, labels and the group box; for sliders and canvases it stays
// empty and is not looked at.
void MainWindowTest::everyControlStartsWhereTheLayoutPutsIt_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    const auto row = [](const char* name, const char* className, const char* text, int x, int y,
                        int w, int h) {
        QTest::newRow(name) << QByteArray(name) << QString::fromLatin1(className)
                            << QString::fromLatin1(text) << QRect(x, y, w, h);
    };
    row(kPictureId, "tarnview::CanvasView", "", 5, 180, 260, 305);
    // The text is compared exactly, including the space at its end. The same holds for the
    // frequency label and for the two spaces within the saturation label.
    row(kEqualiserButtonId, "QPushButton", "Equaliser ", 400, 10, 75, 25);
    row(kMixerButtonId, "QPushButton", "Mixer", 400, 36, 75, 25);
    row(kColourOffButtonId, "QPushButton", "Colour off", 400, 62, 75, 25);
    row(kSaveVideoButtonId, "QPushButton", "Save video", 476, 36, 75, 25);
    row(kCorrelatorOffButtonId, "QPushButton", "Correlator OFF", 476, 10, 75, 25);
    row(kNegativeModulationId, "QCheckBox", "Negative modulation", 320, 450, 115, 20);
    row(kStatusLabelId, "QLabel", "Starting the input", 20, 500, 310, 14);
    row(kWaterfallId, "tarnview::CanvasView", "", 5, 10, 347, 128);
    row(kLevelBarId, "tarnview::CanvasView", "", 353, 10, 10, 128);
    row(kTuningFrameId, "QGroupBox", "Tuning", 324, 190, 153, 215);
    row(kFrequencyChartId, "tarnview::CanvasView", "", 356, 220, 70, 70);
    row(kScaleTopLabelId, "QLabel", "+ 35Hz", 431, 215, 35, 14);
    row(kScaleCentreLabelId, "QLabel", "+ 0Hz", 431, 247, 35, 20);
    row(kScaleBottomLabelId, "QLabel", "- 35Hz", 431, 281, 35, 14);
    row(kFrequencyLabelId, "QLabel", "Frequency offset ", 335, 320, 140, 14);
    row(kClockErrorSliderId, "QSlider", "", 5, 145, 347, 30);
    row(kClockErrorLabelId, "QLabel", "Clock error 0.000%", 370, 155, 100, 20);
    row(kCarrierTuneSliderId, "QSlider", "", 330, 350, 140, 25);
    row(kCarrierTuneLabelId, "QLabel", "Carrier tune 1500Hz", 350, 385, 120, 14);
    row(kSaturationSliderId, "QSlider", "", 400, 90, 140, 25);
    row(kSaturationLabelId, "QLabel", "Colour saturation  100%", 410, 120, 160, 14);
}

void MainWindowTest::everyControlStartsWhereTheLayoutPutsIt() {
    QFETCH(QByteArray, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QWidget* widget = window_->area()->control(name.constData());
    QVERIFY(widget != nullptr);
    // The name comes from the meta object and so includes the namespace for the project's own
    // class. It names the exact class, so a subclass with its own Q_OBJECT would fail here.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->isVisible());
    // QAbstractButton covers the push buttons and the check box in one branch.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        QCOMPARE(group->title(), text);
    }
}

void MainWindowTest::everyTextFitsItsControl() {
    // Walks the direct children of the area, so a control added later is measured without being
    // listed here. The first text that does not fit ends the test and is printed.
    for (QWidget* child : window_->area()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* label = qobject_cast<QLabel*>(child)) {
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
        } else if (auto* box = qobject_cast<QCheckBox*>(child)) {
            // The style keeps part of the widget for the indicator and its gap, so the text has
            // less room than the widget's width. The room is therefore asked of the style, with an
            // option that describes this very box.
            QStyleOptionButton option;
            option.initFrom(box);
            // The text is set by hand, because initFrom fills in only what all widgets share, such
            // as the rectangle, the state and the palette.
            option.text = box->text();
            const QRect room =
                box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            QVERIFY2(
                box->fontMetrics().horizontalAdvance(box->text()) <= room.width(),
                qPrintable(
                    QStringLiteral("%1: %2 pixels of room").arg(box->text()).arg(room.width())));
        } else if (auto* button = qobject_cast<QPushButton*>(child)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // A push button loses width to its frame and margins, so 75 pixels of button are not
            // 75 pixels for the caption.
            const QRect room =
                button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= room.width(),
                     qPrintable(QStringLiteral("%1: %2 pixels of room, %3 needed")
                                    .arg(button->text())
                                    .arg(room.width())
                                    .arg(button->fontMetrics().horizontalAdvance(button->text()))));
        }
    }
}

void MainWindowTest::controlsStartInTheirInitialState() {
    for (const char* name :
         {kEqualiserButtonId, kColourOffButtonId, kSaveVideoButtonId, kCorrelatorOffButtonId}) {
        auto* button = controlAs<QPushButton>(name);
        QVERIFY2(button->isCheckable(), qPrintable(button->text()));
        QVERIFY2(!button->isChecked(), qPrintable(button->text()));
    }
    // Mixer only starts a program and has no state to show, so unlike its neighbours it must not
    // stay pressed.
    QVERIFY(!controlAs<QPushButton>(kMixerButtonId)->isCheckable());
    // Checked goes with a videoPolarity of 1, which is read at the end of this test; the click
    // that clears the box makes it -1.
    QVERIFY(controlAs<QCheckBox>(kNegativeModulationId)->isChecked());

    struct SliderStart {
        const char* name;
        int maximum;
        int position;
    };
    // The clock and carrier sliders start in the middle, 2000 of 4000 and 10 of 20, where their
    // labels read 0.000% and 1500Hz. Saturation starts at its upper end, 10 of 10, for 100%.
    for (const SliderStart& start :
         {SliderStart{kClockErrorSliderId, 4000, 2000}, SliderStart{kCarrierTuneSliderId, 20, 10},
          SliderStart{kSaturationSliderId, 10, 10}}) {
        auto* slider = controlAs<QSlider>(start.name);
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), start.maximum);
        QCOMPARE(slider->value(), start.position);
    }

    // The Tuning title blue and the four scale lines black on a light desktop; on a dark one,
    // even one chosen while the window is open, both in colours that show on its background.
    auto* tuning = controlAs<QGroupBox>(kTuningFrameId);
    // The lines are found by their empty object name, so a further unnamed child of the area would
    // be taken for a line and fail the comparison below. Their order is that of the area's child
    // list, which the expected list has to follow.
    const auto scaleLines = [this] {
        std::vector<QWidget*> lines;  // the only controls without a name
        for (QWidget* child : window_->area()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->objectName().isEmpty()) {
                lines.push_back(child);
            }
        }
        return lines;
    };
    std::vector<QRect> lines;
    for (QWidget* line : scaleLines()) {
        QVERIFY(line->autoFillBackground());
        lines.push_back(line->geometry());
    }
    // First the upright line, 70 pixels from y 219 to 288, then three ticks at 219, 254 and 289.
    // The ticks are 35 pixels apart and stand beside the labels for + 35, 0 and - 35 Hz.
    const std::vector<QRect> expected = {QRect(430, 219, 1, 70), QRect(427, 219, 4, 1),
                                         QRect(427, 254, 4, 1), QRect(427, 289, 4, 1)};
    QCOMPARE(lines, expected);
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Link, QColor(0, 0, 255));
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(32, 32, 32));
    dark.setColor(QPalette::WindowText, QColor(224, 224, 224));
    dark.setColor(QPalette::Link, QColor(106, 176, 255));
    // The palette is changed on the open window, light first and dark second, so colours set only
    // once at construction would fail on the second round. The title has to follow the link
    // colour, the lines the text colour.
    for (const QPalette& desktop : {light, dark}) {
        window_->setPalette(desktop);
        QCOMPARE(tuning->palette().color(QPalette::WindowText), desktop.color(QPalette::Link));
        for (QWidget* line : scaleLines()) {
            QCOMPARE(line->palette().color(line->backgroundRole()),
                     desktop.color(QPalette::WindowText));
        }
    }
    // An empty palette takes the override away again, and the window goes back to the colours it
    // inherits.
    window_->setPalette(QPalette());

    const ReceptionSettings& state = receiver_->settings();
    QVERIFY(!state.equaliserOn);
    QCOMPARE(state.colourOn, 1);
    QVERIFY(state.correlatorOn);
    QCOMPARE(state.videoPolarity, 1);
    QVERIFY(!receiver_->recorder().recordingOn());
}

void MainWindowTest::graphicAreasStartCleared() {
    // What the window actually shows, grabbed from the rendered window.
    const QImage shown = window_->area()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Compares in the area's logical coordinates, which are the pixels of the grab only at a
    // device pixel ratio of 1. QRect's right and bottom are inside the rectangle, hence <=: for
    // the picture, x runs from 5 to 264 and y from 180 to 484.
    const auto allOf = [&shown](QRect area, QRgb colour) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // The top byte is set on both sides, so only red, green and blue are compared.
                if ((shown.pixel(x, y) | 0xFF000000U) != (colour | 0xFF000000U)) {
                    // Printed here because the caller's QVERIFY can say no more than that an area
                    // was wrong.
                    qWarning("pixel (%d, %d) is %08x", x, y, shown.pixel(x, y));
                    return false;
                }
            }
        }
        return true;
    };
    QVERIFY(allOf(QRect(5, 180, 260, 305), qRgb(0, 0, 0)));
    QVERIFY(allOf(QRect(5, 10, 347, 128), qRgb(255, 255, 255)));
    QVERIFY(allOf(QRect(353, 10, 10, 128), qRgb(255, 255, 255)));
    QVERIFY(allOf(QRect(430, 219, 1, 70), qRgb(0, 0, 0)));
}

void MainWindowTest::clockErrorSliderSetsCorrectionAndLabel_data() {
    QTest::addColumn<int>("row");
    // The table carries only an index into the fixture's cases, and the slider position names the
    // row. Two cases with the same position would give two rows of one name.
    for (std::size_t row = 0; row < kClockErrorCases.size(); ++row) {
        QTest::addRow("%d", kClockErrorCases[row].position) << static_cast<int>(row);
    }
}

void MainWindowTest::clockErrorSliderSetsCorrectionAndLabel() {
    QFETCH(int, row);
    const ClockErrorCase& c = kClockErrorCases[static_cast<std::size_t>(row)];
    // Start away from the target so that a missing update cannot pass.
    drag(kClockErrorSliderId, c.position == 3000 ? 2000 : 3000);
    // This drag is a real move in every row: 3000 is approached from 2000, and any other position
    // from 3000.
    drag(kClockErrorSliderId, c.position);
    QCOMPARE(labelText(kClockErrorLabelId), QString::fromLatin1(c.label));
    // Compared with ==, so the correction must equal the fixture's value exactly, with no
    // tolerance.
    QVERIFY(receiver_->settings().clockCorrection == c.correction);
}

void MainWindowTest::carrierTuneSliderSetsStepAndLabel_data() {
    QTest::addColumn<int>("row");
    for (std::size_t row = 0; row < kCarrierTuneCases.size(); ++row) {
        QTest::addRow("%d", kCarrierTuneCases[row].position) << static_cast<int>(row);
    }
}

void MainWindowTest::carrierTuneSliderSetsStepAndLabel() {
    QFETCH(int, row);
    const CarrierTuneCase& c = kCarrierTuneCases[static_cast<std::size_t>(row)];
    // Position 5 is approached from 15 and all others from 5, so the drag that follows has a
    // change to report.
    drag(kCarrierTuneSliderId, c.position == 5 ? 15 : 5);
    drag(kCarrierTuneSliderId, c.position);
    QCOMPARE(labelText(kCarrierTuneLabelId), QString::fromLatin1(c.label));
    const double step = receiver_->settings().carrierPhaseStep;
    // The step is the carrier's phase advance per sample in radians. Times 8000 samples per second
    // and divided by 2 pi it is a frequency: 1500 Hz corresponds to a step of about 1.178.
    QVERIFY(std::fabs(step * 8000.0 / (2.0 * std::numbers::pi) - c.frequencyHz) <
            kCarrierToleranceHz);
    // At the start position the step must also agree with the named centre value, so moving the
    // slider away and back leaves no offset in the tuning.
    if (c.position == kCarrierTuneSliderStart) {
        QCOMPARE(step, kCentreCarrierPhaseStep);
    }
}

// The clock correction enters the carrier step only when the carrier slider moves. The test first
// shows that the clock slider leaves the step alone, then moves the carrier slider and expects the
// step to include the correction.
void MainWindowTest::carrierTuneTakesTheClockErrorAtTheMomentItMoves() {
    drag(kCarrierTuneSliderId, 20);
    const double untuned = receiver_->settings().carrierPhaseStep;
    // Position 0 is the end where the clock error reads 0.500%, the largest positive correction.
    drag(kClockErrorSliderId, 0);
    QCOMPARE(receiver_->settings().carrierPhaseStep, untuned);  // the clock slider does not retune
    const CarrierTuneCase& retuned = kCarrierTuneAfterClockError;
    // Goes to the neighbouring position first, so that the next drag is a move even if the
    // fixture's position is 20, where the slider already stands.
    drag(kCarrierTuneSliderId, retuned.position - 1);
    drag(kCarrierTuneSliderId, retuned.position);
    QCOMPARE(labelText(kCarrierTuneLabelId), QString::fromLatin1(retuned.label));
    const double tuned = receiver_->settings().carrierPhaseStep * 8000.0 / (2.0 * std::numbers::pi);
    QVERIFY2(std::fabs(tuned - retuned.frequencyHz) < kCarrierToleranceHz,
             qPrintable(QString::number(tuned, 'f', 6)));
}

void MainWindowTest::saturationSliderSetsSaturationAndLabel_data() {
    QTest::addColumn<int>("row");
    for (std::size_t row = 0; row < kSaturationCases.size(); ++row) {
        QTest::addRow("%d", kSaturationCases[row].position) << static_cast<int>(row);
    }
}

void MainWindowTest::saturationSliderSetsSaturationAndLabel() {
    QFETCH(int, row);
    const SaturationCase& c = kSaturationCases[static_cast<std::size_t>(row)];
    // Position 5 is approached from 6, the others from 5, for the same reason as with the other
    // two sliders.
    drag(kSaturationSliderId, c.position == 5 ? 6 : 5);
    drag(kSaturationSliderId, c.position);
    QCOMPARE(labelText(kSaturationLabelId), QString::fromLatin1(c.label));
    QCOMPARE(receiver_->settings().colourSaturation, c.saturation);
}

void MainWindowTest::keysAndChannelClicksActLikeDragging() {
    auto* saturation = controlAs<QSlider>(kSaturationSliderId);
    saturation->setFocus();
    // Each press takes one step from the start at 10, so three presses end at 7, which is 70% on
    // the label and 0.7 in the settings.
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(saturation, Qt::Key_Left);
    }
    QCOMPARE(saturation->value(), 7);
    QCOMPARE(labelText(kSaturationLabelId), QStringLiteral("Colour saturation  70%"));
    QCOMPARE(receiver_->settings().colourSaturation, 0.7F);

    auto* clock = controlAs<QSlider>(kClockErrorSliderId);
    clock->setFocus();
    // End goes to position 4000 and Home to 0, and the sign runs against the position: the label
    // reads (2000 - position) / 2000 times 0.5%, so -0.500% at End and 0.500% at Home.
    QTest::keyClick(clock, Qt::Key_End);
    QCOMPARE(labelText(kClockErrorLabelId), QStringLiteral("Clock error -0.500%"));
    QTest::keyClick(clock, Qt::Key_Home);
    QCOMPARE(labelText(kClockErrorLabelId), QStringLiteral("Clock error 0.500%"));
    QCOMPARE(receiver_->settings().clockCorrection, 0.005L);

    // A click in the channel pages the thumb towards the click, a fifth of the range; the
    // step carries the 0.5 % clock error set just above.
    auto* carrier = controlAs<QSlider>(kCarrierTuneSliderId);
    // The page action is triggered directly, because some styles make a click in the channel jump
    // to the pointer instead. A fifth of 20 is 4, which takes the slider from 10 to 6.
    carrier->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(carrier->value(), 6);
    QCOMPARE(labelText(kCarrierTuneLabelId), QStringLiteral("Carrier tune 1408Hz"));
}

void MainWindowTest::releasingTheThumbChangesNothing() {
    auto* clock = controlAs<QSlider>(kClockErrorSliderId);
    clock->setSliderDown(true);
    // With the thumb still held, the label already follows: (2000 - 1000) / 2000 times 0.5% is
    // 0.250%.
    clock->setSliderPosition(1000);
    QCOMPARE(labelText(kClockErrorLabelId), QStringLiteral("Clock error 0.250%"));
    // Reset the field behind the window's back: a release that re-applied would restore it.
    receiver_->settings().clockCorrection = 0.0L;
    // A handler that applied the position on release would write 0.0025 back into the settings
    // here.
    clock->setSliderDown(false);
    QCOMPARE(receiver_->settings().clockCorrection, 0.0L);
    QCOMPARE(labelText(kClockErrorLabelId), QStringLiteral("Clock error 0.250%"));
    // Setting the value from the program is not a slider event either.
    clock->setValue(3000);
    // setValue with the thumb up changes the value without any user action. If the window listened
    // to every change of value, the correction would now be -0.0025.
    QCOMPARE(receiver_->settings().clockCorrection, 0.0L);
}

// Clicks each two-state control twice and reads the setting and the checked state after both
// clicks. Reading only the end would let a button pass that does nothing at all.
void MainWindowTest::togglesFlipTheirSettingAndTwoClicksRestoreIt() {
    ReceptionSettings& state = receiver_->settings();
    // Each case reads its setting as a number: a switch as 0 or 1, a factor as itself.
    struct Toggle {
        const char* name;
        std::function<int()> setting;
        int start;
        int flipped;
    };
    // The functions hold a reference to the live settings, so each call reads the value as it is
    // after the latest click. Modulation is a factor and not a switch, so it flips from 1 to -1
    // and not to 0.
    const Toggle toggles[] = {
        {kEqualiserButtonId, [&] { return int{state.equaliserOn}; }, 0, 1},
        {kColourOffButtonId, [&] { return int{state.colourOn}; }, 1, 0},
        {kCorrelatorOffButtonId, [&] { return int{state.correlatorOn}; }, 1, 0},
        {kNegativeModulationId, [&] { return int{state.videoPolarity}; }, 1, -1}};
    for (const Toggle& toggle : toggles) {
        auto* button = controlAs<QAbstractButton>(toggle.name);
        // Taken from the button, because the starting state differs: Negative modulation starts
        // checked, the other three do not.
        const bool startChecked = button->isChecked();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(toggle.setting(), toggle.flipped);
        QCOMPARE(button->isChecked(), !startChecked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(toggle.setting(), toggle.start);
        QCOMPARE(button->isChecked(), startChecked);
    }
}

// The rows pin down two regions, each open at its edges: y above 180 and below 280, and y above
// 290 and below 482, both with x up to 255. The points at 180, 280, 290, 482 and x 256 lie just
// outside and must change nothing.
void MainWindowTest::clickOnThePictureSetsTheLineCountdown_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("countdown");  // -1: the click changes nothing
    const auto row = [](int x, int y, int countdown) {
        QTest::addRow("x%d y%d", x, y) << x << y << countdown;
    };
    // In the upper region the count is y - 180, starting again at 96: 250 gives 70, 276 gives 96
    // and so 0, 279 gives 99 and so 3.
    row(100, 181, 1);
    row(100, 250, 70);
    row(100, 276, 0);
    row(100, 279, 3);
    row(2, 279, 3);  // left of the picture area still counts
    // The lower region has two pixel rows per line. Its counts fit (y - 290) / 2 + 1, taken modulo
    // 96 and then rounded with halves going to the even number: 291 gives 1.5 and so 2, 293 gives
    // 2.5 and so 2, 479 gives 95.5 and so 96, 480 gives 96 and so 0.
    row(100, 291, 2);
    row(100, 292, 2);
    row(100, 293, 2);
    row(100, 295, 4);
    row(100, 479, 96);
    row(100, 480, 0);
    row(255, 481, 0);
    row(256, 250, -1);
    row(300, 400, -1);
    row(100, 180, -1);
    row(100, 280, -1);
    row(100, 290, -1);
    row(100, 482, -1);
}

void MainWindowTest::clickOnThePictureSetsTheLineCountdown() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, countdown);
    // Must be a count that no row expects. A new receiver's countdown is 0, so without this value
    // the rows expecting 0 would pass even if the click were lost.
    constexpr std::int32_t kUntouched = 55;
    receiver_->pictureStage().skipLines(kUntouched);
    clickAt(x, y);
    QCOMPARE(receiver_->pictureStage().syncCountdown(), countdown < 0 ? kUntouched : countdown);
    // The cursor has to agree with the click: a cross-hair where a click counts and an arrow where
    // it does not.
    QCOMPARE(window_->area()->cursor().shape(), countdown < 0 ? Qt::ArrowCursor : Qt::CrossCursor);
}

void MainWindowTest::cursorIsACrossHairOnlyOverThePictureRegions() {
    struct Point {
        int x;
        int y;
        Qt::CursorShape shape;
    };
    QWindow* handle = window_->windowHandle();
    // The points lie on both sides of each border: y 285 is in the gap between the two regions, x
    // 260 is right of them, 481 is the last row that counts, and y 100 lies over the waterfall.
    for (const Point& point : {Point{100, 200, Qt::CrossCursor}, Point{100, 285, Qt::ArrowCursor},
                               Point{3, 300, Qt::CrossCursor}, Point{260, 300, Qt::ArrowCursor},
                               Point{100, 481, Qt::CrossCursor}, Point{100, 490, Qt::ArrowCursor},
                               Point{100, 100, Qt::ArrowCursor}}) {
        // Sent to the platform window, so that it takes Qt's normal route even where a canvas
        // covers the area.
        QTest::mouseMove(handle, window_->area()->mapTo(window_.get(), QPoint(point.x, point.y)));
        QCOMPARE(window_->area()->cursor().shape(), point.shape);
        QVERIFY(receiver_->pictureStage().syncCountdown() == 0);  // moving alone sets nothing
    }
    // A control never takes over the cross-hair of the window around it.
    QCOMPARE(controlAs<QLabel>(kStatusLabelId)->cursor().shape(), Qt::ArrowCursor);
}

void MainWindowTest::saveVideoStartsAndStopsARecording() {
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // Set before the click, since the recording file is created when the button is pressed.
    receiver_->recorder().setDirectory(directory.path().toStdString());
    auto* button = controlAs<QPushButton>(kSaveVideoButtonId);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(receiver_->recorder().recordingOn());
    QCOMPARE(button->text(), QStringLiteral("Close file"));
    QVERIFY(button->isChecked());
    // The file has to be there as soon as the recording starts, before any frame is written. Its
    // name is needed again below for the status text and the size.
    const QStringList files = QDir(directory.path()).entryList({QStringLiteral("NBTV_*.tv")});
    QCOMPARE(files.size(), 1);
    const QString startLabel = QStringLiteral("0 frames saved to ");
    QVERIFY2(window_->statusText().startsWith(startLabel), qPrintable(window_->statusText()));
    QVERIFY(window_->statusText().endsWith(files.first()));

    for (int frame = 0; frame < 3; ++frame) {
        // Frames are written straight to the recorder, so the test knows their exact number and
        // needs no signal that synchronises.
        receiver_->recorder().writeFrameRecord(receiver_->pictureStage().picture());
    }
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!receiver_->recorder().recordingOn());
    // The recorder's own count is back at 0 after the stop, while the status text still has to
    // tell how many frames went into the file.
    QCOMPARE(receiver_->recorder().framesSaved(), 0);
    // After a recording the caption is Record, not the Save video it had at the start.
    QCOMPARE(button->text(), QStringLiteral("Record"));
    QVERIFY(!button->isChecked());
    // This text begins with a space, unlike the one shown when the recording starts.
    QVERIFY2(window_->statusText().startsWith(QStringLiteral(" 3 frames saved to ")),
             qPrintable(window_->statusText()));
    // The size is exactly three records, so the file has neither a header nor a trailer.
    QCOMPARE(QFileInfo(directory.filePath(files.first())).size(),
             static_cast<qint64>(3 * kRecordBytes));
}

void MainWindowTest::closingTheWindowClosesAnOpenRecording() {
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    receiver_->recorder().setDirectory(directory.path().toStdString());
    QTest::mouseClick(controlAs<QPushButton>(kSaveVideoButtonId), Qt::LeftButton);
    QVERIFY(receiver_->recorder().recordingOn());
    // Copied while the recording is open, because the file is looked at again after the recorder
    // has let go of it.
    const std::string path = receiver_->recorder().path();
    // Shows that the count does find the open file; without this, the 0 expected after closing
    // would prove nothing.
    QCOMPARE(descriptorsOn(path), 1);
    for (int frame = 0; frame < 2; ++frame) {
        receiver_->recorder().writeFrameRecord(receiver_->pictureStage().picture());
    }

    // Closing hides the window but must not delete it, since window_ still owns it and cleanup
    // will destroy it.
    QVERIFY(window_->close());
    QVERIFY(!receiver_->recorder().recordingOn());
    // Closed, not merely abandoned: no descriptor is left on the file, and it holds the
    // frames saved as whole records.
    QCOMPARE(descriptorsOn(path), 0);
    const RecordingContents contents = readFrameRecords(path);
    QVERIFY2(contents.ok(), contents.error.c_str());
    // Both frames must be readable although the recording was never stopped by its button.
    QCOMPARE(contents.frames.size(), std::size_t{2});
}

void MainWindowTest::mixerButtonStartsItsProgramOrChangesNothing() {
    auto* mixer = controlAs<QPushButton>(kMixerButtonId);
    // A copy and not a reference, or the settings would be compared with themselves.
    const ReceptionSettings before = receiver_->settings();
    const bool recordingBefore = receiver_->recorder().recordingOn();
    QTest::mouseClick(mixer, Qt::LeftButton);  // the program does not exist
    // Said where the user looks, not only on stderr.
    QCOMPARE(window_->statusText(),
             QStringLiteral("Mixer: /nonexistent/mixer could not be started; is it installed?"));
    QCOMPARE(receiver_->settings().equaliserOn, before.equaliserOn);
    QCOMPARE(receiver_->recorder().recordingOn(), recordingBefore);
    QVERIFY(window_->isVisible());

    QTemporaryDir directory;
    const QString marker = directory.filePath(QStringLiteral("mixer-started"));
    // A command with a visible effect stands in for the mixer: touch creates the marker file,
    // which also shows that the arguments are passed on.
    window_->setMixerCommand(QStringLiteral("touch"), {marker});
    QTest::mouseClick(mixer, Qt::LeftButton);
    // The program runs as a process of its own and may finish after the click returns, so the file
    // is waited for, up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 5000);
}

void MainWindowTest::packetsRefreshLabelsAndDisplays() {
    // A steady tone at the carrier: packets complete and every display is redrawn.
    std::vector<std::int16_t> block(1024);
    std::int64_t n = 0;
    // Eight blocks are 8192 samples, a little over a second at 8000 per second. A block holds 1024
    // x 1500 / 8000 = 192 whole cycles, so the tone continues from block to block without a jump.
    for (int b = 0; b < 8; ++b) {
        for (std::int16_t& sample : block) {
            sample = static_cast<std::int16_t>(
                std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 1500.0 *
                                              static_cast<double>(n++) / 8000.0)));
        }
        window_->feedBlock(block);
    }
    const QString label = labelText(kFrequencyLabelId);
    QCOMPARE(label, QString::fromStdString(std::string(receiver_->frequencyLabel())));
    // Equality with the receiver's text alone would also hold if no packet had been completed and
    // both still had their starting text.
    QVERIFY(label != QStringLiteral("Frequency offset "));
    const auto shows = [](CanvasView* view, const Canvas& canvas) {
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                // The view's image has a filled top byte and the canvas has none, so it is masked
                // off before the comparison.
                if ((view->image().pixel(x, y) & 0xFFFFFFU) != canvas.pixel(x, y)) {
                    return false;
                }
            }
        }
        return true;
    };
    // Read after the last block, so each view must show its canvas as it is now and not as it was
    // some packets ago.
    QVERIFY(shows(controlAs<CanvasView>(kPictureId), receiver_->pictureStage().picture()));
    QVERIFY(shows(controlAs<CanvasView>(kWaterfallId), receiver_->waterfall().canvas()));
    QVERIFY(shows(controlAs<CanvasView>(kLevelBarId), receiver_->levelBar().canvas()));
    QVERIFY(shows(controlAs<CanvasView>(kFrequencyChartId), receiver_->frequencyChart().canvas()));
}

void MainWindowTest::lostInputShowsInTheTitleAndTheReceiverGoesOn() {
    // Passed by reference and owned by this function, in contrast to useSource, which takes the
    // source over.
    ScriptedSource source;
    window_->listenTo(source);
    const QString caption = QStringLiteral("Tarnview - 128x96 pixels");
    std::vector<std::int16_t> block(1024);
    std::int64_t n = 0;
    // The sample counter lives outside the lambda, so the second call carries on with the tone
    // where the first one stopped.
    const auto sendTone = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (std::int16_t& sample : block) {
                sample = static_cast<std::int16_t>(
                    std::lround(8000.0 * std::sin(2.0 * std::numbers::pi * 1500.0 *
                                                  static_cast<double>(n++) / 8000.0)));
            }
            source.send(block);
        }
    };
    sendTone(2);  // less than a packet: nothing reported yet
    QCOMPARE(window_->windowTitle(), caption);
    QCOMPARE(labelText(kFrequencyLabelId), QStringLiteral("Frequency offset "));

    source.reportLost(24800);
    // The count is in samples: 24800 / 8000 is 3.1 seconds.
    QCOMPARE(window_->windowTitle(), caption + QStringLiteral(" - 3.1 s of input lost"));
    // The platform window's title is compared too, because that is the one the desktop shows.
    QCOMPARE(window_->windowHandle()->title(), window_->windowTitle());
    // The source reports a running total, not the latest gap. 26400 samples are 3.3 seconds; a
    // window that added up the reports would show 6.4.
    source.reportLost(24800 + 1600);
    QCOMPARE(window_->windowTitle(), caption + QStringLiteral(" - 3.3 s of input lost"));

    // Nothing was reset: the blocks that follow still reach the receiver.
    sendTone(8);
    QVERIFY(labelText(kFrequencyLabelId) != QStringLiteral("Frequency offset "));
    QCOMPARE(labelText(kFrequencyLabelId),
             QString::fromStdString(std::string(receiver_->frequencyLabel())));
    QCOMPARE(window_->windowTitle(), caption + QStringLiteral(" - 3.3 s of input lost"));
}

void MainWindowTest::saveVideoIsReleasedWhenARecordingCannotStart() {
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    receiver_->recorder().setDirectory(missingFolder(directory).toStdString());
    auto* saveVideo = controlAs<QPushButton>(kSaveVideoButtonId);
    QTest::mouseClick(saveVideo, Qt::LeftButton);
    QVERIFY(!receiver_->recorder().recordingOn());
    // Qt has already checked the button by the time the click is handled, so the window must
    // release it itself when the file cannot be opened.
    QVERIFY(!saveVideo->isChecked());
    QVERIFY2(window_->statusText().startsWith(QStringLiteral("Recording failed")),
             qPrintable(window_->statusText()));
}

void MainWindowTest::saveVideoAfterAFailedWriteStartsANewRecording() {
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // A file-size limit of one and a half records: the second frame's write fails.
    receiver_->recorder().setDirectory(directory.path().toStdString());
    auto* saveVideo = controlAs<QPushButton>(kSaveVideoButtonId);
    QTest::mouseClick(saveVideo, Qt::LeftButton);
    QVERIFY(saveVideo->isChecked());
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write that crosses the
    // limit fail with an error instead, so this must come before the limit is set.
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    // Only the soft limit is lowered, because a process without privileges may raise that again up
    // to the hard limit.
    limited.rlim_cur = kRecordBytes + kRecordBytes / 2;
    setrlimit(RLIMIT_FSIZE, &limited);
    // The first record fits, the second crosses the limit halfway. Nothing is asserted until limit
    // and signal are restored, since a failing check returns at once and would leave both in force
    // for the tests that follow.
    for (int frame = 0; frame < 2; ++frame) {
        receiver_->recorder().writeFrameRecord(receiver_->pictureStage().picture());
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, ignored);
    // The recorder has stopped by itself at the failed write; until a packet arrives, the button
    // does not show it.
    QVERIFY(!receiver_->recorder().recordingOn());
    // The window learns of it with the next packet.
    std::vector<std::int16_t> silence(3 * 1024);
    // Three blocks are enough to complete a packet, which makes the window compare its button with
    // the recorder.
    window_->feedBlock(silence);
    QVERIFY(!saveVideo->isChecked());
    QCOMPARE(saveVideo->text(), QStringLiteral("Record"));
    // Pressed again, it starts a new recording rather than stopping a dead one.
    QTest::mouseClick(saveVideo, Qt::LeftButton);
    QVERIFY(receiver_->recorder().recordingOn());
    QVERIFY(saveVideo->isChecked());
}

void MainWindowTest::theAreaNotTheFrameCornerIsCentred() {
    window_->centreOnScreen();
    // The available geometry leaves out panels and docks, so the area is centred in the part of
    // the screen a window can use.
    const QRect screen = window_->screen()->availableGeometry();
    const QRect area(window_->area()->mapToGlobal(QPoint(0, 0)), QSize(580, 520));
    // An even size has its centre between two pixels, and QRect rounds it to one of them: for 580
    // pixels, the centre is 289 from the left edge. One pixel of difference is therefore allowed.
    QVERIFY2(std::abs(area.center().x() - screen.center().x()) <= 1 &&
                 std::abs(area.center().y() - screen.center().y()) <= 1,
             qPrintable(QStringLiteral("area centre %1,%2, screen centre %3,%4")
                            .arg(area.center().x())
                            .arg(area.center().y())
                            .arg(screen.center().x())
                            .arg(screen.center().y())));
}

// It was half the range.
void MainWindowTest::aPageIsAFifthOfTheRange() {
    struct Page {
        const char* name;
        int step;
    };
    // A fifth of each slider's range: 4000 / 5 is 800, 20 / 5 is 4, 10 / 5 is 2.
    for (const Page page : {Page{kClockErrorSliderId, 800}, Page{kCarrierTuneSliderId, 4},
                            Page{kSaturationSliderId, 2}}) {
        auto* slider = controlAs<QSlider>(page.name);
        const int start = slider->value();
        QCOMPARE(slider->pageStep(), page.step);
        slider->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(slider->value(), start - page.step);
    }
    // A page step counts as a user action, so it must reach the label as well: 10 - 2 is 8, or
    // 80%.
    QCOMPARE(labelText(kSaturationLabelId), QStringLiteral("Colour saturation  80%"));
}

void MainWindowTest::theWheelLeavesAnUnfocusedSliderAlone() {
    auto* carrier = controlAs<QSlider>(kCarrierTuneSliderId);
    // Sends one notch of the wheel, which is 120 in Qt's units, straight to the slider, whatever
    // lies under the real pointer.
    const auto wheel = [carrier] {
        const QPointF at(carrier->width() / 2.0, carrier->height() / 2.0);
        QWheelEvent event(at, carrier->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(carrier, &event);
    };
    // The focus is put on another control first, so that the slider is certain not to have it.
    controlAs<QPushButton>(kEqualiserButtonId)->setFocus();
    wheel();
    QCOMPARE(carrier->value(), 10);
    QCOMPARE(labelText(kCarrierTuneLabelId), QStringLiteral("Carrier tune 1500Hz"));
    QVERIFY(!carrier->hasFocus());  // the wheel does not take the focus either
    // A widget has the keyboard focus only in the active window, so the window is activated and
    // waited for before the slider is given the focus.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    carrier->setFocus();
    QVERIFY(carrier->hasFocus());
    wheel();
    // How far one notch moves a slider depends on the desktop's scroll setting, so a change is
    // required and not a particular value.
    QVERIFY(carrier->value() != 10);
    QVERIFY(labelText(kCarrierTuneLabelId) != QStringLiteral("Carrier tune 1500Hz"));
}

// A recording failure was cut off at the label's edge with no way to read the rest.
void MainWindowTest::aLongStatusIsShortenedAndWholeInTheTooltip() {
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    receiver_->recorder().setDirectory(missingFolder(directory).toStdString());
    QTest::mouseClick(controlAs<QPushButton>(kSaveVideoButtonId), Qt::LeftButton);
    auto* label = controlAs<QLabel>(kStatusLabelId);
    const QString whole = window_->statusText();
    // Makes sure that the text really is too wide; if it fitted, the checks on shortening would
    // say nothing.
    QVERIFY(label->fontMetrics().horizontalAdvance(whole) > label->width());
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    // U+2026 is the single character of the ellipsis. With it removed, the rest must be the
    // beginning of the whole text, so the cut is at the end and not in the middle.
    QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
    QVERIFY(whole.startsWith(label->text().chopped(1)));
    QCOMPARE(label->toolTip(), whole);
    // A short text is shown whole, with the label's own tooltip.
    window_->showStatus(QStringLiteral("Receiving"));
    QCOMPARE(label->text(), QStringLiteral("Receiving"));
    QCOMPARE(label->toolTip(), QStringLiteral("What the receiver is doing"));
}

// At 1.25 and 1.5 nearest-neighbour scaling doubled some picture lines and not others.
void MainWindowTest::canvasesAreSharpAtWholeScalesOnly_data() {
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<bool>("sharp");
    QTest::newRow("1.25") << qreal{1.25} << false;
    QTest::newRow("1.5") << qreal{1.5} << false;
    QTest::newRow("2") << qreal{2.0} << true;
}

void MainWindowTest::canvasesAreSharpAtWholeScalesOnly() {
    QFETCH(qreal, ratio);
    QFETCH(bool, sharp);
    // Black and white lines: nearest-neighbour keeps only the two, smooth scaling mixes them
    // where a device pixel straddles two lines.
    Canvas lines(16, 16, kBlack);
    for (int y = 1; y < 16; y += 2) {
        lines.fillRect(0, y, 15, y, kWhite);
    }
    CanvasView view(lines, nullptr);
    // The sides come out as whole numbers for all three ratios: 20, 24 and 32 pixels for 16 lines.
    const int side = static_cast<int>(16 * ratio);
    QImage shown(side, side, QImage::Format_RGB32);
    // With the ratio set, the painter sees 16 by 16 logical units on the larger image, so the view
    // has to scale its canvas just as on a scaled screen.
    shown.setDevicePixelRatio(ratio);
    view.render(&shown);
    int mixed = 0;
    for (int y = 0; y < side; ++y) {
        // The lines run across the whole width, so one column in the middle stands for every row.
        const int grey = qGray(shown.pixel(side / 2, y));
        // Pure lines give 0 or 255; anything from 17 to 239 counts as a mixture of two lines. At a
        // ratio of 2 there must be none, at 1.25 and 1.5 at least one.
        mixed += grey > 16 && grey < 240 ? 1 : 0;
    }
    QVERIFY2((mixed == 0) == sharp, qPrintable(QStringLiteral("%1 mixed rows").arg(mixed)));
}

// A file can say that it has ended, while a network sender or a sound device merely falls silent.
// The silent cases end in a time of day, so the expected text is only the beginning of the status.
void MainWindowTest::theEndOfTheInputIsShown_data() {
    QTest::addColumn<InputChoice>("input");
    QTest::addColumn<bool>("ends");  // the source says it has ended; otherwise it falls silent
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("stallsFirst");  // silent for a while before its end
    QTest::newRow("file") << InputChoice{InputChoice::Kind::kFile, QStringLiteral("/r/recep.wav")}
                          << true << QStringLiteral("recep.wav has ended") << false;
    QTest::newRow("file stalled, then ended")
        << InputChoice{InputChoice::Kind::kFile, QStringLiteral("/r/recep.wav")} << true
        << QStringLiteral("recep.wav has ended") << true;
    QTest::newRow("udp sender")
        << InputChoice{InputChoice::Kind::kUdp, QStringLiteral("127.0.0.1:7355"), 8000} << false
        << QStringLiteral("Nothing from UDP 127.0.0.1:7355 at 8000 Hz since ") << false;
    QTest::newRow("device") << InputChoice{InputChoice::Kind::kDevice, QStringLiteral("mic")}
                            << false << QStringLiteral("Nothing from mic since ") << false;
}

// The status kept saying "Receiving from ...", the level bar stayed full and "Synchronising
// line 003" stayed on the picture.
void MainWindowTest::theEndOfTheInputIsShown() {
    QFETCH(InputChoice, input);
    QFETCH(bool, ends);
    QFETCH(QString, said);
    QFETCH(bool, stallsFirst);
    auto owned = std::make_unique<EndingSource>();
    // The window takes ownership of the source. The plain pointer drives it from here and stays
    // valid as long as the window keeps this source.
    EndingSource* source = owned.get();
    QCOMPARE(window_->useSource(std::move(owned), input), QString());
    const std::vector<std::int16_t> signal =
        transmitFrames(demoPicture(), 2, TransmitterSettings{});
    const std::span<const std::int16_t> all(signal);
    std::size_t sent = 0;
    // Needs 1024 samples still unsent, since subspan does not check its range. The loop below
    // stops at half the signal, which leaves the second frame for the calls after it.
    const auto sendBlock = [&] {
        source->send(all.subspan(sent, 1024));
        sent += 1024;
    };
    while (sent + 1024 <= signal.size() / 2) {
        sendBlock();
    }
    // A click's line countdown runs while the input stops: its message is on the picture.
    receiver_->pictureStage().skipLines(90);
    while (receiver_->pictureStage().synchronisingMessage().empty()) {
        sendBlock();
    }
    // The countdown is still running, so the message would stay on the picture by itself; if it is
    // gone later, the end of the input has removed it.
    QVERIFY(receiver_->pictureStage().syncCountdown() > 0);
    const auto* level = controlAs<CanvasView>(kLevelBarId);
    const auto* picture = controlAs<CanvasView>(kPictureId);
    const auto allOf = [](const QImage& image, QRect region, QRgb colour) {
        for (int y = region.top(); y <= region.bottom(); ++y) {
            for (int x = region.left(); x <= region.right(); ++x) {
                if (image.pixel(x, y) != colour) {
                    return false;
                }
            }
        }
        return true;
    };
    const QRect levelArea = level->image().rect();
    // The strip of the picture where the message is drawn, 100 by 9 pixels from its corner.
    const QRect message(kMessageX, kMessageY, 100, 9);
    // The bar must show a level and the picture its message before the input stops, or finding
    // both cleared afterwards would prove nothing.
    QVERIFY(!allOf(level->image(), levelArea, 0xFFFFFFFFU));
    QVERIFY(!allOf(picture->image(), message, 0xFF000000U));
    QVERIFY(window_->statusText().startsWith(QStringLiteral("Receiving from ")));

    if (stallsFirst) {
        // The source has not ended yet, so the silence is reported first. The end that follows
        // must then replace that status and not be taken for the same silence.
        QTRY_VERIFY_WITH_TIMEOUT(window_->statusText().startsWith(QStringLiteral("Nothing from ")),
                                 20000);
    }
    source->ended_ = ends;
    // No block and no signal tells the window, which has to notice by itself, so the event loop
    // runs until the text changes, for at most 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(window_->statusText().startsWith(said), 20000);
    QVERIFY2(window_->windowTitle().endsWith(ends ? QStringLiteral(" - ended")
                                                  : QStringLiteral(" - no input")),
             qPrintable(window_->windowTitle()));
    // The bar is back to its empty white and the message strip to the black of a cleared picture.
    QVERIFY(allOf(level->image(), levelArea, 0xFFFFFFFFU));
    QVERIFY(allOf(picture->image(), message, 0xFF000000U));

    // Blocks again (a file chosen anew, the sender back): receiving once more.
    source->ended_ = false;
    sendBlock();
    QVERIFY2(window_->statusText().startsWith(QStringLiteral("Receiving from ")),
             qPrintable(window_->statusText()));
    QVERIFY(!window_->windowTitle().endsWith(QStringLiteral("ended")));
    QVERIFY(!window_->windowTitle().endsWith(QStringLiteral("no input")));
}

// The status line was empty at the first start and the title never named the input.
void MainWindowTest::statusAndTitleFromTheFirstMoment() {
    // A pair of its own that is never shown, so the status is read as the constructor left it. The
    // receiver is declared first and therefore outlives the window that refers to it.
    Receiver receiver;
    MainWindow window(receiver);
    QVERIFY(!window.statusText().isEmpty());
    const InputChoice demo{InputChoice::Kind::kDemo, {}};
    QCOMPARE(window.useSource(std::make_unique<ScriptedSource>(), demo), QString());
    QCOMPARE(window.statusText(), QStringLiteral("Receiving from the demo transmission"));
    QCOMPARE(window.windowTitle(),
             QStringLiteral("Tarnview - 128x96 pixels - the demo transmission"));
}

// The positions are those of the content, while the frame around it has to stay on the screen as
// well. So the content keeps at least 20 pixels from the top of the available area and 1 from each
// other side.
void MainWindowTest::theFrameStaysOnTheScreen_data() {
    QTest::addColumn<QPoint>("wanted");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("placed");
    const QSize content(580, 540);
    const QRect big(0, 0, 1024, 768);
    // Under a frame of 1, 20, 1, 1 pixels (openbox's).
    QTest::newRow("as it was left") << QPoint(101, 170) << big << QRect(QPoint(101, 170), content);
    QTest::newRow("title bar above the screen")
        << QPoint(300, 5) << big << QRect(QPoint(300, 20), content);
    // The right and bottom borders have to fit too, which puts the content at x 1024 - 1 - 580 =
    // 443 and y 768 - 1 - 540 = 227.
    QTest::newRow("off the right and bottom")
        << QPoint(900, 700) << big << QRect(QPoint(1024 - 1 - 580, 768 - 1 - 540), content);
    // The second screen starts at x 1024, so limits measured from 0 would push this window back.
    // Its right edge, 1500 + 580 + 1 = 2081, is well within 2304.
    QTest::newRow("left of a second screen")
        << QPoint(1500, 100) << QRect(1024, 0, 1280, 1024) << QRect(QPoint(1500, 100), content);
    // The panel takes the top 32 pixels, and with 20 for the title bar the content starts at 52.
    QTest::newRow("a panel at the top")
        << QPoint(10, 10) << QRect(0, 32, 1024, 736) << QRect(QPoint(10, 52), content);
    // 1024 x 600 at 1.5 and 2: smaller than the content, top-left kept, the rest scrolls.
    QTest::newRow("1024x600 at 1.5")
        << QPoint(51, -117) << QRect(0, 0, 683, 400) << QRect(51, 20, 580, 379);
    // Here the content shrinks both ways: 512 - 1 - 1 leaves a width of 510 and 300 - 20 - 1 a
    // height of 279. The wanted corner lies off the screen and moves to the nearest place that
    // leaves room for the frame.
    QTest::newRow("1024x600 at 2")
        << QPoint(-34, -120) << QRect(0, 0, 512, 300) << QRect(1, 20, 510, 279);
}

// At 1.5 x on 1024 x 600 the window was placed at y = -117: title bar and menus off the top.
void MainWindowTest::theFrameStaysOnTheScreen() {
    QFETCH(QPoint, wanted);
    QFETCH(QRect, available);
    QFETCH(QRect, placed);
    QCOMPARE(placeWindow(QSize(580, 540), wanted, available, QMargins(1, 20, 1, 1)).client, placed);
}

// On a screen too small for the window every part of every control can still be scrolled to:
// the size the window takes on 1024 x 600 at 2 x.
void MainWindowTest::everyControlIsReachableInASmallWindow() {
    window_->setFixedSize(510, 279);
    auto* scroller = window_->findChild<QScrollArea*>(QStringLiteral("receiverScroller"));
    QVERIFY(scroller != nullptr);
    // The scroll range is worked out when the new size is laid out, which may need the event loop,
    // so it is waited for.
    QTRY_VERIFY(scroller->verticalScrollBar()->maximum() > 0);
    QVERIFY(scroller->horizontalScrollBar()->maximum() > 0);
    QWidget* viewport = scroller->viewport();
    for (QWidget* control : window_->area()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->objectName().isEmpty()) {
            continue;  // the chart's scale lines
        }
        const QRect in = control->geometry();
        // Two opposite corners are scrolled to one after the other, because a control need not fit
        // as a whole: the picture is 305 pixels high and the window only 279.
        for (const QPoint corner : {in.topLeft(), in.bottomRight()}) {
            // Qt leaves a point asked for with no margin just past the far edge.
            scroller->ensureVisible(corner.x(), corner.y(), 1, 1);
            QVERIFY2(viewport->rect().contains(window_->area()->mapTo(viewport, corner)),
                     qPrintable(control->objectName()));
        }
    }
}

// No control had a tooltip, and Tab jumped around the area.
void MainWindowTest::everyControlHasATooltipAndTabReadsInOrder() {
    for (QWidget* control : window_->area()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->objectName().isEmpty()) {
            QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
        }
    }
    // Reads from top to bottom and, within a row, from left to right, which is why Correlator
    // comes before Mixer and Save video before Colour off. A control moved in the layout may need
    // its place here changed.
    const QStringList reading = {
        QLatin1String(kEqualiserButtonId),  QLatin1String(kCorrelatorOffButtonId),
        QLatin1String(kMixerButtonId),      QLatin1String(kSaveVideoButtonId),
        QLatin1String(kColourOffButtonId),  QLatin1String(kSaturationSliderId),
        QLatin1String(kClockErrorSliderId), QLatin1String(kCarrierTuneSliderId),
        QLatin1String(kAutoCheckBoxId),     QLatin1String(kNegativeModulationId)};
    QStringList tabbed;
    QWidget* at = controlAs<QPushButton>(kEqualiserButtonId);
    do {
        // The focus chain also holds widgets that Tab passes over and some outside the area, such
        // as the menu bar, so both are filtered out.
        if (at->focusPolicy() & Qt::TabFocus && at->parentWidget() == window_->area()) {
            tabbed << at->objectName();
        }
        // The chain is a ring. The loop ends when enough controls are found or when it is back at
        // the start, so a missing control shows up as a shorter list and not as an endless loop.
        at = at->nextInFocusChain();
    } while (tabbed.size() < reading.size() && at != controlAs<QPushButton>(kEqualiserButtonId));
    QCOMPARE(tabbed, reading);
}

void MainWindowTest::theFrequencyOffsetIsReadableWhole_data() {
    QTest::addColumn<QString>("text");
    // The first three texts have 24, 26 and 27 characters and must fit the label. The fourth has
    // 28 and may be cut off, provided that the tooltip shows it.
    for (const char* text : {"Frequency offset = 0.0Hz", "Frequency offset = -22.3Hz",
                             "Frequency offset = -229.9Hz", "Frequency offset = -1229.9Hz"}) {
        QTest::newRow(text) << QString::fromLatin1(text);
    }
}

// "Frequency offset = -22.3Hz" was cut off by its group box, more so at Auto's 230 Hz.
void MainWindowTest::theFrequencyOffsetIsReadableWhole() {
    QFETCH(QString, text);
    window_->area()->showLabel(kFrequencyLabelId, text);
    auto* label = controlAs<QLabel>(kFrequencyLabelId);
    auto* group = controlAs<QGroupBox>(kTuningFrameId);
    // Label and group box are both children of the area, so their rectangles can be compared
    // directly: the label ends at 335 + 140 = 475, the box at 324 + 153 = 477.
    QVERIFY(group->geometry().contains(label->geometry()));
    // The text must stay as it was given; unlike the status line, this label does not replace its
    // end with an ellipsis.
    QCOMPARE(label->text(), text);
    const bool fits = label->fontMetrics().horizontalAdvance(text) <= label->width();
    QVERIFY2(fits || label->toolTip() == text, qPrintable(label->toolTip()));
    // The limit of 27 characters is the length of the text for -229.9Hz, so for the shorter texts
    // a tooltip does not make up for a label that is too narrow.
    if (text.size() <= 27) {
        QVERIFY2(fits, "the design's widest offset fits the box");
    }
}

}  // namespace tarnview

// Creates the QApplication and runs the slots. The class with Q_OBJECT is defined in this source
// file and not in a header, so its generated moc code has to be included after it.
QTEST_MAIN(tarnview::MainWindowTest)
#include "main_window_test.moc"
