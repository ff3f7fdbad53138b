// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver_area.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QRect>
#include <QSlider>
#include <algorithm>
#include <iterator>
#include <string_view>

#include "engine/controls.h"
#include "picture/picture_area.h"
#include "ui/canvas_view.h"
#include "ui/control_names.h"

namespace tarnview {
namespace {

enum class Kind { kCanvas, kToggleButton, kButton, kCheckBox, kLabel, kGroupBox, kLine, kSlider };

struct ControlRow {
    const char* name;  // nullptr for a scale line
    Kind kind;
    QRect geometry;    // in the receiver area
    const char* text;  // caption, title or first text
    int maximum = 0;   // a slider's range is 0 to maximum
    int start = 0;     // a slider's first position; 1 checks a check box
    const Canvas* AreaCanvases::*canvas = nullptr;  // what a canvas view shows
};

// The picture stands where the click regions of picture/picture_area.h expect it.
constexpr QRect kPictureArea(kPictureLeft, kPictureTop, kPictureWidth, kPictureHeight);

// The receiver area, control by control. Creation order is the stacking order (later controls
// lie on top of the group box) and the Tab order.
constexpr ControlRow kControls[] = {
    {kPictureId, Kind::kCanvas, kPictureArea, "", 0, 0, &AreaCanvases::picture},
    {kEqualiserButtonId, Kind::kToggleButton, {400, 10, 75, 25}, "Equaliser "},
    {kMixerButtonId, Kind::kButton, {400, 36, 75, 25}, "Mixer"},
    {kColourOffButtonId, Kind::kToggleButton, {400, 62, 75, 25}, "Colour off"},
    {kSaveVideoButtonId, Kind::kToggleButton, {476, 36, 75, 25}, "Save video"},
    {kCorrelatorOffButtonId, Kind::kToggleButton, {476, 10, 75, 25}, "Correlator OFF"},
    {kNegativeModulationId, Kind::kCheckBox, {320, 450, 115, 20}, "Negative modulation", 0, 1},
    // Hands-free is off when the window starts: unchecked, beside the picture area.
    {kAutoCheckBoxId, Kind::kCheckBox, {320, 425, 115, 20}, "Auto"},
    {kStatusLabelId, Kind::kLabel, {20, 500, 310, 14}, ""},
    {kWaterfallId, Kind::kCanvas, {5, 10, 347, 128}, "", 0, 0, &AreaCanvases::waterfall},
    {kLevelBarId, Kind::kCanvas, {353, 10, 10, 128}, "", 0, 0, &AreaCanvases::levelBar},
    {kTuningFrameId, Kind::kGroupBox, {324, 190, 153, 215}, "Tuning"},
    {kFrequencyChartId, Kind::kCanvas, {356, 220, 70, 70}, "", 0, 0, &AreaCanvases::frequencyChart},
    {nullptr, Kind::kLine, {430, 219, 1, 70}, ""},
    {nullptr, Kind::kLine, {427, 219, 4, 1}, ""},
    {nullptr, Kind::kLine, {427, 254, 4, 1}, ""},
    {nullptr, Kind::kLine, {427, 289, 4, 1}, ""},
    {kScaleTopLabelId, Kind::kLabel, {431, 215, 35, 14}, "+ 35Hz"},
    {kScaleCentreLabelId, Kind::kLabel, {431, 247, 35, 20}, "+ 0Hz"},
    {kScaleBottomLabelId, Kind::kLabel, {431, 281, 35, 14}, "- 35Hz"},
    // Out to the group box's inner edge: "= -229.9Hz" at Auto's widest offsets fits there.
    {kFrequencyLabelId, Kind::kLabel, {335, 320, 140, 14}, "Frequency offset "},
    {kClockErrorSliderId,
     Kind::kSlider,
     {5, 145, 347, 30},
     "",
     kClockErrorSliderMax,
     kClockErrorSliderStart},
    {kClockErrorLabelId, Kind::kLabel, {370, 155, 100, 20}, "Clock error 0.000%"},
    {kCarrierTuneSliderId,
     Kind::kSlider,
     {330, 350, 140, 25},
     "",
     kCarrierTuneSliderMax,
     kCarrierTuneSliderStart},
    {kCarrierTuneLabelId, Kind::kLabel, {350, 385, 120, 14}, "Carrier tune 1500Hz"},
    {kSaturationSliderId,
     Kind::kSlider,
     {400, 90, 140, 25},
     "",
     kSaturationSliderMax,
     kSaturationSliderStart},
    {kSaturationLabelId, Kind::kLabel, {410, 120, 160, 14}, "Colour saturation  100%"},
};

// What each control is for, shown when the pointer rests on it.
struct ControlTip {
    const char* name;
    const char* tip;
};

constexpr ControlTip kTips[] = {
    {kPictureId,
     "The live band above, the enlarged last frame below; click a line to make it the frame's "
     "top line"},
    {kEqualiserButtonId, "Corrects the channel from each packet's training sequence"},
    {kMixerButtonId, "Opens the sound server's volume control"},
    {kColourOffButtonId, "Shows the picture in black and white"},
    {kSaveVideoButtonId,
     "Records every frame into a .tv file in the recording folder (Pictures > Recording "
     "folder)"},
    {kCorrelatorOffButtonId, "Stops searching for the packet start; the frame stays where it is"},
    {kNegativeModulationId, "For a sender whose brighter picture is the lower level"},
    {kAutoCheckBoxId,
     "Hands-free: finds the carrier, follows the sender's clock and aligns the frame"},
    {kStatusLabelId, "What the receiver is doing"},
    {kWaterfallId, "The search for the packet start, newest packet at the bottom"},
    {kLevelBarId, "Signal quality: the higher the green, the cleaner the signal"},
    {kTuningFrameId, "How far the received carrier is from the tune"},
    {kFrequencyChartId, "The carrier's offset from the tune, packet by packet"},
    {kScaleTopLabelId, "The carrier's offset from the tune, packet by packet"},
    {kScaleCentreLabelId, "The carrier's offset from the tune, packet by packet"},
    {kScaleBottomLabelId, "The carrier's offset from the tune, packet by packet"},
    {kFrequencyLabelId, "The carrier's offset from the tune in the last packet"},
    {kClockErrorSliderId, "The sender's clock error: move it until the picture stands straight"},
    {kClockErrorLabelId, "The sender's clock error the receiver corrects"},
    {kCarrierTuneSliderId, "The carrier frequency the receiver tunes to"},
    {kCarrierTuneLabelId, "The carrier frequency the receiver tunes to"},
    {kSaturationSliderId, "How strong the picture's colours are"},
    {kSaturationLabelId, "How strong the picture's colours are"},
};

// Tab goes through the controls as they are read: row by row from the top, left to right.
constexpr const char* kTabOrder[] = {
    kEqualiserButtonId, kCorrelatorOffButtonId, kMixerButtonId,      kSaveVideoButtonId,
    kColourOffButtonId, kSaturationSliderId,    kClockErrorSliderId, kCarrierTuneSliderId,
    kAutoCheckBoxId,    kNegativeModulationId,
};

// One fifth of the range, the page a classic desktop gives a trackbar by default: a click in
// the groove moves a noticeable but not a drastic amount.
int pageStepOf(int maximum) {
    return std::max(1, maximum / 5);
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

QWidget* makeControl(const ControlRow& row, const AreaCanvases& canvases, QWidget* area) {
    const QString text = QString::fromLatin1(row.text);
    switch (row.kind) {
        case Kind::kCanvas:
            return new CanvasView(*(canvases.*row.canvas), area);
        case Kind::kToggleButton:
        case Kind::kButton: {
            auto* button = new QPushButton(text, area);
            button->setCheckable(row.kind == Kind::kToggleButton);
            return button;
        }
        case Kind::kCheckBox: {
            auto* box = new QCheckBox(text, area);
            box->setStyle(new CompactCheckBoxStyle(box));
            box->setChecked(row.start == 1);
            return box;
        }
        case Kind::kLabel: {
            auto* label = new QLabel(text, area);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setTextFormat(Qt::PlainText);
            // The name says which label it is; what it shows now is read as its description.
            label->setAccessibleDescription(text);
            return label;
        }
        case Kind::kGroupBox:
            return new QGroupBox(text, area);
        case Kind::kLine: {
            // Drawn in the text colour, so that it shows on a dark desktop as on a light one.
            auto* line = new QWidget(area);
            line->setBackgroundRole(QPalette::WindowText);
            line->setAutoFillBackground(true);
            return line;
        }
        case Kind::kSlider: {
            auto* slider = new QSlider(Qt::Horizontal, area);
            slider->setRange(0, row.maximum);
            slider->setValue(row.start);
            slider->setPageStep(pageStepOf(row.maximum));
            // Focus by click or Tab only: the wheel moves a slider the user has chosen, never
            // one the pointer happens to pass over (the area's event filter).
            slider->setFocusPolicy(Qt::StrongFocus);
            slider->installEventFilter(area);
            // Ticks at both ends only, like a trackbar without automatic ticks.
            slider->setTickPosition(QSlider::TicksBelow);
            slider->setTickInterval(row.maximum);
            return slider;
        }
    }
    return nullptr;
}

}  // namespace

QString ReceiverArea::tipFor(const char* name) {
    for (const ControlTip& tip : kTips) {
        if (std::string_view(tip.name) == name) {
            return QString::fromLatin1(tip.tip);
        }
    }
    return {};
}

QString ReceiverArea::accessibleNameFor(const char* name) {
    std::string_view id(name);
    id.remove_prefix(id.starts_with('k') ? 1 : 0);
    id.remove_suffix(id.ends_with("Id") ? 2 : 0);
    for (const std::string_view role : {"Button", "CheckBox", "Slider", "Label", "Frame"}) {
        if (id.ends_with(role) && id.size() > role.size()) {
            id.remove_suffix(role.size());
            break;
        }
    }
    QString words;
    for (const char letter : id) {
        const QChar each = QLatin1Char(letter);
        if (each.isUpper() && !words.isEmpty()) {
            words += u' ';
            words += each.toLower();
        } else {
            words += each;
        }
    }
    return words;
}

ReceiverArea::ReceiverArea(const AreaCanvases& canvases, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("receiverArea"));
    setFixedSize(kWindowWidth, kWindowHeight);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    build(canvases);
}

void ReceiverArea::build(const AreaCanvases& canvases) {
    for (const ControlRow& row : kControls) {
        QWidget* widget = makeControl(row, canvases, this);
        if (row.name != nullptr) {
            widget->setObjectName(QLatin1String(row.name));
        }
        widget->setGeometry(row.geometry);
        if (row.name != nullptr) {
            widget->setToolTip(tipFor(row.name));
            widget->setAccessibleName(accessibleNameFor(row.name));
        }
        // An explicit cursor, so a control never inherits the cross-hair the area may show.
        if (!widget->testAttribute(Qt::WA_TransparentForMouseEvents)) {
            widget->setCursor(Qt::ArrowCursor);
        }
    }
    // In the window's font this caption is a pixel or two wider than the button's 73 pixels
    // inside its frame; letters a fifth of a pixel closer make it fit without cutting it.
    auto* correlatorOff = control<QPushButton>(kCorrelatorOffButtonId);
    QFont closer = correlatorOff->font();
    closer.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    correlatorOff->setFont(closer);
    colourTuningTitle();
    for (std::size_t i = 1; i < std::size(kTabOrder); ++i) {
        setTabOrder(control(kTabOrder[i - 1]), control(kTabOrder[i]));
    }
}

void ReceiverArea::colourTuningTitle() {
    // The desktop's link colour: blue on a light desktop, and on a dark one a blue that stands
    // out from the background, where pure blue would not.
    auto* group = control<QGroupBox>(kTuningFrameId);
    QPalette title = group->palette();
    title.setColor(QPalette::WindowText, palette().color(QPalette::Link));
    group->setPalette(title);
}

void ReceiverArea::changeEvent(QEvent* event) {
    // A title coloured once would keep the old desktop's colour after a switch to a dark one.
    if (event->type() == QEvent::PaletteChange) {
        colourTuningTitle();
    }
    QWidget::changeEvent(event);
}

void ReceiverArea::refreshDisplays() {
    for (CanvasView* view : findChildren<CanvasView*>(Qt::FindDirectChildrenOnly)) {
        view->refresh();
    }
}

void ReceiverArea::showStatus(const QString& text, const QString& hover) {
    statusText_ = text;
    auto* label = control<QLabel>(kStatusLabelId);
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, label->width());
    label->setText(shown);
    label->setAccessibleDescription(text);
    label->setToolTip(!hover.isEmpty() ? hover : shown != text ? text : tipFor(kStatusLabelId));
}

void ReceiverArea::showLabel(const char* name, const QString& text) {
    auto* label = control<QLabel>(name);
    label->setText(text);
    label->setAccessibleDescription(text);
    const bool fits = label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width();
    label->setToolTip(fits ? tipFor(name) : text);
}

void ReceiverArea::showCursorFor(QPoint at) {
    setCursor(pictureRegionAt(at.x(), at.y()) == PictureRegion::kNone ? Qt::ArrowCursor
                                                                      : Qt::CrossCursor);
}

void ReceiverArea::mouseMoveEvent(QMouseEvent* event) {
    showCursorFor(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void ReceiverArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        showCursorFor(at);
        emit clicked(at);
    }
    QWidget::mousePressEvent(event);
}

bool ReceiverArea::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && !widget->hasFocus()) {
            event->ignore();
            return true;
        }
    }
    return false;
}

}  // namespace tarnview
