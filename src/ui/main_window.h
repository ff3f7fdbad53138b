// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver's one window: a menu bar above the receiver area. It composes the area and what
// its controls do, the input switcher, the pictures and the settings keeper, and wires them to
// the receiver, whose packets it observes.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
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
#include "ui/input_switcher.h"
#include "ui/questions.h"
#include "ui/radio_dialog.h"
#include "ui/receiver_area.h"
#include "ui/settings.h"
#include "ui/settings_keeper.h"
#include "ui/window_pictures.h"
#include "ui/window_placement.h"

class QMenuBar;
class QMessageBox;
class QScrollArea;

namespace tarnview {

class GalleryWindow;
class RadioWindow;
struct WindowMenus;
class ReceiverControls;

inline constexpr char kWindowCaption[] = "Tarnview - 128x96 pixels";
inline constexpr char kLicenceLine[] =
    "Licence: GNU General Public License, version 3 or later (GPL-3.0-or-later).";

using DeviceLister = std::function<QList<CaptureDevice>()>;

class MainWindow : public QWidget, private PacketObserver {
    Q_OBJECT

  public:
    // How long without a block before the input counts as silent.
    static constexpr int kQuietMilliseconds = 2000;

    // The receiver must outlive the window; the window observes its packets.
    explicit MainWindow(Receiver& receiver, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The receiver area: every control, click position and cursor region is relative to it.
    ReceiverArea* area() const { return area_; }

    // One capture block through the whole receiver; the displays and labels follow each
    // packet that completes inside it, and a completed frame is saved as PNG after it.
    void feedBlock(std::span<const std::int16_t> samples);

    // Takes the source's blocks, and shows in the title how much input it lost.
    void listenTo(SampleSource& source) { switcher_.listenTo(source); }
    // The caption and the input, followed by the input lost so far once there is any, and
    // whether the input ended or fell silent.
    void showInputLost(qint64 totalSamples);

    // Makes, starts and listens to the chosen input; only then is the previous one let go, so
    // the receiver and its pictures carry on from the new source. Returns an error text, empty
    // on success (the previous input then stays).
    QString switchInput(const InputChoice& choice) { return switcher_.switchTo(choice); }
    // The same with a source already made for the choice. A UDP listener says in the status
    // line, and on stderr, where it listens.
    QString useSource(std::unique_ptr<SampleSource> source, const InputChoice& choice);
    const InputChoice& input() const { return switcher_.input(); }
    void setSourceFactory(SourceFactory factory) { switcher_.setSourceFactory(std::move(factory)); }
    void setDeviceLister(DeviceLister lister) { deviceLister_ = std::move(lister); }
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }
    void setRadioChooser(RadioChooser chooser) { radioChooser_ = std::move(chooser); }

    // Puts the receiver area in the middle of the screen's available area, where the platform
    // lets programs place windows; a screen too small for it keeps the title bar and menus.
    void centreOnScreen();
    // Puts the content's corner at `corner`, or as near as keeps the whole frame on the screen.
    // The window is made smaller than its content, which then scrolls, where the screen is too
    // small for it.
    void placeAt(QPoint corner);

    // What the "Mixer" button starts.
    void setMixerCommand(const QString& program, const QStringList& arguments);
    // What Open picture folder starts, with the folder added to the arguments.
    void setFolderOpener(const QString& program, const QStringList& arguments = {}) {
        pictures_->setFolderOpener(program, arguments);
    }

    // Hands-free reception on or off, as the "Auto" check box does it.
    void setHandsFree(bool on);

    // Saving every completed frame as PNG, and where.
    void setSaveEveryFrame(bool on);
    void setPictureFolder(const QString& folder);
    QString pictureFolder() const;
    // Where Save video writes; empty for the working directory.
    void setRecordingFolder(const QString& folder);
    QString recordingFolder() const { return recordingFolder_; }
    // The gallery window, once "Gallery" opened it; nullptr before.
    GalleryWindow* gallery() const { return pictures_->gallery(); }
    // The Radio window, once a radio or the menu opened it; nullptr before.
    RadioWindow* radioWindow() const;

    // Sliders, toggles and Auto as the user would set them, the picture settings and the
    // window's place. The input device is the caller's to switch.
    void applySettings(const WindowSettings& settings);
    WindowSettings currentSettings() const;
    // Where closing the window writes the settings (empty: nowhere), what was remembered, and
    // which of it the command line overrides for this run.
    void rememberSettingsIn(const QString& path, const WindowSettings& remembered,
                            CommandLineOverrides overrides) {
        keeper_.rememberIn(path, remembered, overrides);
    }

    // The whole text of the status label, which may show it shortened.
    QString statusText() const { return area_->statusText(); }
    void showStatus(const QString& text) { area_->showStatus(text); }

  signals:
    // The input broke down while receiving; no further blocks will come.
    void inputFailed(const QString& text);
    // A frame or the current picture was saved as this PNG file.
    void pictureSaved(const QString& path);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void packetCompleted(const PacketReport& report) override;
    // The status line, and the same on stderr.
    void report(const QString& text);
    // A file that ended or an input that fell silent: said in the status line, the level bar
    // emptied and the synchronising message taken off the picture until blocks come again.
    void watchInput();
    void showInputStopped(const QString& state, const QString& text);
    // The caption, the input, the input lost and whether it stopped.
    void showTitle();
    // The content's size: the receiver area with the menu bar above it.
    QSize contentSize() const;
    // The window's place and size for the content's corner at `corner`, with room for the
    // scroll bars where the screen is too small.
    WindowPlacement fit(QPoint corner, QRect available, QMargins frame) const;
    // Once the window manager has framed the window: the whole frame on the screen.
    void keepFrameOnScreen();
    QMargins frameMargins() const;

    // The menus and what their entries do (main_window_menus.cpp).
    void buildMenus();
    void fillInputMenu();
    void chooseInput(const InputChoice& choice);
    void openAudioFile();
    void listenOnUdp();
    // The radio input and its window (main_window_radio.cpp).
    void listenOnRadio();
    void showRadioWindow();
    void retuneRadio(double dialHz, Sideband sideband);
    void exportRecording();
    void savePicture();
    void restoreDefaults();
    void choosePictureFolder();
    void chooseRecordingFolder();
    // The check mark on the entry of the input being received.
    void showInputChecks();
    void showKeyboardHelp();
    void showAbout();

    Receiver& receiver_;
    InputSwitcher switcher_;
    DeviceLister deviceLister_;
    Chooser chooser_;
    RadioChooser radioChooser_;
    SettingsKeeper keeper_;

    QMenuBar* menuBar_ = nullptr;
    QScrollArea* scroller_ = nullptr;
    ReceiverArea* area_ = nullptr;
    ReceiverControls* controls_ = nullptr;
    WindowPictures* pictures_ = nullptr;
    std::unique_ptr<WindowMenus> menus_;
    QPointer<RadioWindow> radioWindow_;
    // The radio last received from, as the Radio dialog opens with it and the settings keep it.
    std::optional<InputChoice> radio_;
    QPointer<QMessageBox> keyboardHelp_;
    QString recordingFolder_;

    QTimer inputWatch_;
    QElapsedTimer sinceBlock_;
    QString inputStopped_;  // "ended", "no input"; empty while blocks come
    qint64 inputLost_ = 0;
    // Set by show: the first exposure, when the window manager's frame is known, puts the
    // frame on the screen.
    bool checkFrameOnExposure_ = false;
};

}  // namespace tarnview
