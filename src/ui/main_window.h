// The receiver's one window: picture, diagnostic displays, sliders, buttons and labels at
// fixed positions in a 580 x 520 client area, and the events that drive the receiver.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <span>

#include "engine/receiver.h"
#include "input/capture/sample_source.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tarnview {

class CanvasView;

inline constexpr int kWindowWidth = 580;
inline constexpr int kWindowHeight = 520;
inline constexpr char kWindowCaption[] = "Tarnview - 128x96 pixels";

class MainWindow : public QWidget, private PacketObserver {
    Q_OBJECT

  public:
    // The receiver must outlive the window; the window observes its packets.
    explicit MainWindow(Receiver& receiver, QWidget* parent = nullptr);
    ~MainWindow() override;

    // One capture block through the whole receiver; the displays and labels follow each
    // packet that completes inside it.
    void feedBlock(std::span<const std::int16_t> samples);

    // Takes the source's blocks, and shows in the title how much input it lost.
    void listenTo(SampleSource& source);
    // The caption, followed by the input lost so far once there is any.
    void showInputLost(qint64 totalSamples);

    // Puts the client area in the middle of the screen's available area.
    void centreOnScreen();

    // What the "Mixer" button starts.
    void setMixerCommand(const QString& program, const QStringList& arguments);

    // Hands-free reception on or off, as the "Auto" check box does it.
    void setHandsFree(bool on);

    // A control by its numeric id; nullptr for an unknown id.
    QWidget* control(int id) const;

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void packetCompleted(const PacketReport& report) override;

    void buildControls();
    QPushButton* addToggleButton(int id, const char* name, const char* text, int x, int y);
    QLabel* addLabel(int id, const char* name, const QString& text, int x, int y, int width,
                     int height);
    CanvasView* addCanvas(int id, const char* name, const Canvas& canvas, int x, int y);
    QSlider* addSlider(int id, const char* name, int x, int y, int width, int height, int maximum,
                       int position);
    void addLine(int x, int y, int width, int height);
    void place(QWidget* widget, int id, const char* name, int x, int y, int width, int height);
    void connectControls();

    void toggleRecording();
    void showRecordingState();
    void showHandsFreeSettings();
    void setCursorForPosition(int x, int y);

    Receiver& receiver_;
    QString mixerProgram_;
    QStringList mixerArguments_;
    int failuresLogged_ = 0;  // recording failures already written to stderr

    CanvasView* picture_ = nullptr;
    CanvasView* waterfall_ = nullptr;
    CanvasView* levelBar_ = nullptr;
    CanvasView* frequencyChart_ = nullptr;
    QPushButton* equaliserButton_ = nullptr;
    QPushButton* mixerButton_ = nullptr;
    QPushButton* colourOffButton_ = nullptr;
    QPushButton* saveVideoButton_ = nullptr;
    QPushButton* correlatorOffButton_ = nullptr;
    QCheckBox* negativeModulation_ = nullptr;
    QCheckBox* auto_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* frequencyLabel_ = nullptr;
    QSlider* clockErrorSlider_ = nullptr;
    QLabel* clockErrorLabel_ = nullptr;
    QSlider* carrierTuneSlider_ = nullptr;
    QLabel* carrierTuneLabel_ = nullptr;
    QSlider* saturationSlider_ = nullptr;
    QLabel* saturationLabel_ = nullptr;
};

}  // namespace tarnview
