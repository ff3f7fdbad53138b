// The receiver's one window: a menu bar above the 580 x 520 receiver area, which holds the
// picture, diagnostic displays, sliders, buttons and labels at fixed positions; the events that
// drive the receiver; where its audio comes from; what it remembers between runs.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "engine/receiver.h"
#include "qt_capture/device_capture.h"
#include "sources/input_choice.h"
#include "sources/sample_source.h"
#include "ui/frame_saver.h"
#include "ui/settings.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSlider;

namespace tarnview {

class CanvasView;
class GalleryWindow;

inline constexpr int kWindowWidth = 580;
inline constexpr int kWindowHeight = 520;
inline constexpr char kWindowCaption[] = "Tarnview - 128x96 pixels";
inline constexpr char kLicenceLine[] = "Licence: the project has not chosen a licence yet.";

// What a menu entry asks the user for before it acts.
enum class Question {
    kAudioFile,
    kRecording,
    kExportFolder,
    kPictureFile,
    kPictureFolder,
    kUdpAddress,  // [HOST:]PORT
    kUdpRate,     // in Hz
};
// The answer, or empty when the user cancelled; `start` is where the dialog opens.
using Chooser = std::function<QString(Question question, const QString& start)>;
using SourceFactory = std::function<SourceChoice(const InputChoice&)>;
using DeviceLister = std::function<QList<CaptureDevice>()>;

// Settings the command line gave for this run only: the remembered ones stay as they were
// unless the user changes the setting in the window.
struct CommandLineOverrides {
    bool input = false;
    bool handsFree = false;
    bool pictures = false;
};

class MainWindow : public QWidget, private PacketObserver {
    Q_OBJECT

  public:
    // The receiver must outlive the window; the window observes its packets.
    explicit MainWindow(Receiver& receiver, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The receiver area: every control, click position and cursor region is relative to it.
    QWidget* area() const { return area_; }

    // One capture block through the whole receiver; the displays and labels follow each
    // packet that completes inside it, and a completed frame is saved as PNG after it.
    void feedBlock(std::span<const std::int16_t> samples);

    // Takes the source's blocks, and shows in the title how much input it lost.
    void listenTo(SampleSource& source);
    // The caption, followed by the input lost so far once there is any.
    void showInputLost(qint64 totalSamples);

    // Makes, starts and listens to the chosen input; only then is the previous one let go, so
    // the receiver and its pictures carry on from the new source. Returns an error text, empty
    // on success (the previous input then stays).
    QString switchInput(const InputChoice& choice);
    // The same with a source already made for the choice.
    QString useSource(std::unique_ptr<SampleSource> source, const InputChoice& choice);
    const InputChoice& input() const { return input_; }
    void setSourceFactory(SourceFactory factory) { sourceFactory_ = std::move(factory); }
    void setDeviceLister(DeviceLister lister) { deviceLister_ = std::move(lister); }
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }

    // Puts the receiver area in the middle of the screen's available area, where the platform
    // lets programs place windows.
    void centreOnScreen();

    // What the "Mixer" button starts.
    void setMixerCommand(const QString& program, const QStringList& arguments);

    // Hands-free reception on or off, as the "Auto" check box does it.
    void setHandsFree(bool on);

    // Saving every completed frame as PNG, and where.
    void setSaveEveryFrame(bool on);
    void setPictureFolder(const QString& folder);
    QString pictureFolder() const;
    // The gallery window, once "Gallery" opened it; nullptr before.
    GalleryWindow* gallery() const { return gallery_; }

    // Sliders, toggles and Auto as the user would set them, the picture settings and the
    // window's place. The input device is the caller's to switch.
    void applySettings(const WindowSettings& settings);
    WindowSettings currentSettings() const;
    // Where closing the window writes the settings (empty: nowhere), what was remembered, and
    // which of it the command line overrides for this run.
    void rememberSettingsIn(const QString& path, const WindowSettings& remembered,
                            CommandLineOverrides overrides);

    // A control of the receiver area by its numeric id; nullptr for an unknown id.
    QWidget* control(int id) const;
    // The whole text of the status label, which may show it shortened.
    QString statusText() const { return statusText_; }
    void showStatus(const QString& text);

  signals:
    // The input broke down while receiving; no further blocks will come.
    void inputFailed(const QString& text);
    // A frame or the current picture was saved as this PNG file.
    void pictureSaved(const QString& path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void packetCompleted(const PacketReport& report) override;
    // Stops the current source's blocks and reports and deletes it, at once or, when it may be
    // the sender of the signal being handled, once control returns to the event loop.
    void retireSource(bool later);
    void adoptSource(std::unique_ptr<SampleSource> source, const InputChoice& choice);

    void buildControls();
    void buildMenus();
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
    void writeFramePicture();

    // The menus' actions.
    void openAudioFile();
    void listenOnUdp();
    void exportRecording();
    void savePicture();
    void fillInputMenu();
    void chooseInput(const InputChoice& choice);
    void restoreDefaults();
    void choosePictureFolder();
    void openPictureFolder();
    void showGallery();
    void showKeyboardHelp();
    void showAbout();
    QString ask(Question question, const QString& start);
    void saveSettings();

    Receiver& receiver_;
    QString mixerProgram_;
    QStringList mixerArguments_;
    int failuresLogged_ = 0;  // recording failures already written to stderr
    QString recorderLabelShown_;
    QString statusText_;

    std::unique_ptr<SampleSource> source_;
    InputChoice input_;
    SourceFactory sourceFactory_;
    DeviceLister deviceLister_;
    Chooser chooser_;
    FrameSaver frameSaver_;
    QString settingsPath_;
    WindowSettings remembered_;
    // Where "Restore default settings" left the window: closing without a change since then
    // writes no settings, so the next start is a first start.
    std::optional<QPoint> restoredPosition_;
    CommandLineOverrides overrides_;

    QMenuBar* menuBar_ = nullptr;
    QWidget* area_ = nullptr;
    QMenu* inputMenu_ = nullptr;
    QActionGroup* inputGroup_ = nullptr;
    QAction* autoAction_ = nullptr;
    QAction* saveEveryFrameAction_ = nullptr;
    QAction* galleryAction_ = nullptr;
    GalleryWindow* gallery_ = nullptr;  // made when first asked for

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
