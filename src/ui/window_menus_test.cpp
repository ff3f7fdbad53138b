// SPDX-License-Identifier: GPL-3.0-or-later
// The window's menus and remembered settings on the offscreen platform: every menu entry acting
// through the same paths a user's click takes (with the dialogs answered by the test), settings
// written, read back by a second window, and damaged files that fall back to the defaults.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/receiver.h"
#include "picture/recording.h"
#include "picture/recording_file.h"
#include "qt_capture/device_capture.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"
#include "ui/control_names.h"
#include "ui/gallery/gallery_window.h"
#include "ui/gallery/picture_viewer.h"
#include "ui/main_window.h"
#include "ui/options.h"
#include "ui/radio_answer.h"
#include "ui/radio_window.h"
#include "ui/settings.h"
#include "ui/window_start.h"
#include "version.h"

namespace tarnview {
namespace {

// A UDP port nobody listens on at the moment.
quint16 freeUdpPort() {
    // Port 0 in the zeroed address asks the kernel to choose a free port, and getsockname reads
    // back which one it took. The socket is closed before the return so that the test can bind the
    // number itself. The result is 0 when binding or asking failed, which is why callers check for
    // it first.
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(probe);
    return bound ? ntohs(address.sin_port) : quint16{0};
}

// Stands in for a capture device: hands over the blocks it is told to send.
class ScriptedSource : public SampleSource {
  public:
    // A source made with false stands for a device that is missing or busy. The default keeps
    // ordinary tests short.
    explicit ScriptedSource(bool startable = true) : startable_(startable) {}
    bool start() override {
        // The text given here is what the window later shows behind "Input unchanged: ", so the
        // tests that look for "No suitable" depend on this wording.
        return startable_ ? true : refuseStart(QStringLiteral("No suitable device found"));
    }
    // A block goes out through the base class's deliver, so it reaches whatever the window
    // connected, as a real device's block would.
    void send(std::span<const std::int16_t> block) { deliver(block); }

  private:
    // Read when start() is called, not when the source is made, so the factory hands over a source
    // either way and the refusal comes at the start.
    bool startable_;
};

// Feeds samples through whatever sink the source has, in capture-sized blocks.
void sendAll(ScriptedSource& source, std::span<const std::int16_t> samples) {
    // The last block is whatever is left: 2500 samples go out as 1024, 1024 and 452. An empty span
    // sends nothing.
    for (std::size_t start = 0; start < samples.size(); start += 1024) {
        source.send(samples.subspan(start, std::min<std::size_t>(1024, samples.size() - start)));
    }
}

}  // namespace

// Qt Test makes one object of this class and calls its private slots as tests, so the fields below
// outlive a single test and have to be reset between them. Tests script what dialogs, devices and
// sources will do through those fields, trigger menu entries, and then look at the window, the
// receiver and the files left behind.
class WindowMenusTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls init before each test and cleanup after it, and for a test with data rows once
    // around each row, so each starts with a fresh window and an empty folder.
    void init();
    void cleanup();

    void menusHoldTheirEntries();
    void everyControlHasAnAccessibleName();
    void everyMenuEntryHasAKey();
    void inputDeviceMenuListsEverySourceAndSwitchesWithoutARestart();
    void anInputThatWillNotStartLeavesTheCurrentOne();
    void openAudioFileAndDemoSwitchTheInput();
    void savePictureWritesTheEnlargedCopyWithItsFacts();
    void everyFrameIsSavedAndAFailureLetsReceivingGoOn();
    void pictureFolderAndOpenPictureFolder();
    void exportRecordingWritesOnePicturePerFrame();
    void autoEntryAndCheckBoxMirrorEachOther();
    void helpShowsKeysAndAbout();
    void galleryShowsThePictureFolderAndEachSavedPicture();
    void quitClosesTheWindowAndItsRecording();

    // Faults a new user ran into; each case fails on the window as it was.
    void everyInputEntryCarriesTheCheckMark();
    void udpAsksOnceAndKeepsWhatWasTyped();
    void radioDialogChoosesChecksAndRemembersTheRadio();
    void savePictureWaitsForTheFirstFrame();
    void oneHelpWindowAndKeysThatCloseSecondaryWindows();
    void recordingFolderIsChosenAndRemembered();

    void firstStartIsTheDesignedStart();
    void settingsAreWrittenOnCloseAndReadBack();
    void commandLineChoicesAreNotRemembered();
    void restoreDefaultsReturnsToTheFirstStart();
    // A slot ending in _data fills the table for the test of the same name, which Qt Test then
    // runs once a row.
    void damagedSettingsGiveTheDefaults_data();
    void damagedSettingsGiveTheDefaults();
    void sourceListingIsParsed();
    void commandLineOptions_data();
    void commandLineOptions();

  private:
    void makeWindow();
    // Entries are looked up by object name, so their texts can change without touching most tests.
    // A missing name ends the whole run through qFatal, which spares the callers a null check.
    QAction* action(const char* name) {
        auto* found = window_->findChild<QAction*>(QLatin1String(name));
        if (found == nullptr) {
            qFatal("no action %s", name);
        }
        return found;
    }
    // The same for the controls in the window's main area. A null result also covers a control
    // that exists but is not a T, hence the wording of the message.
    template <typename T>
    T* control(const char* name) {
        auto* widget = window_->area()->control<T>(name);
        if (widget == nullptr) {
            qFatal("control %s missing or of the wrong kind", name);
        }
        return widget;
    }
    // The entries of the Input device menu, as the user sees it opened.
    QList<QAction*> inputEntries() {
        // The window fills this menu on aboutToShow, so sending the signal by hand fills it
        // without a popup, which would need closing again.
        auto* menu = window_->findChild<QMenu*>(QStringLiteral("inputDevice"));
        emit menu->aboutToShow();
        QList<QAction*> entries;
        for (QAction* entry : menu->actions()) {
            // Separators are left out so that the positions hold: with the devices from init, 0 is
            // the default input, 1 the USB device, 2 the first monitor and 3 the second.
            if (!entry->isSeparator()) {
                entries << entry;
            }
        }
        // The pointers belong to this filling of the menu. Tests call again after a change instead
        // of reading an old list.
        return entries;
    }

    // The settings file, pictures and recordings of a test go in here and disappear with it.
    std::unique_ptr<QTemporaryDir> scratch_;
    QString settingsPath_;
    // Declared before the window because members are destroyed in reverse order, and the window
    // holds a reference to the receiver.
    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<MainWindow> window_;
    std::vector<InputChoice> made_;         // every input the window asked for
    // Not owned: the unique_ptr goes to the window with the choice, and these pointers let a test
    // send samples through the source afterwards.
    std::vector<ScriptedSource*> sources_;  // the sources made for them, in order
    // Read by the factory each time it makes a source, so setting it to false makes the following
    // switch of input fail at its start.
    bool nextStarts_ = true;
    // Answers wait in one queue per question and are used up from the front. A question with an
    // empty queue is answered as if the user had cancelled, so a test for cancelling just queues
    // nothing.
    std::map<Question, std::deque<QString>> answers_;
    std::vector<std::pair<Question, QString>> asked_;  // every question, with its start
    // The radio dialog has a queue of its own because it answers with a whole form instead of one
    // string. An empty queue again means cancelled.
    std::deque<RadioAnswer> radioAnswers_;
    std::vector<RadioAnswer> radioAsked_;  // what each Radio question opened with
    // Looked up again on each listing, so a test can change it and see the change the next time
    // the menu opens.
    QList<CaptureDevice> devices_;
};

// The folder has to come first, because the settings path lies in it, and makeWindow last, because
// it loads that path and its callbacks read the fields set here.
void WindowMenusTest::init() {
    scratch_ = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch_->isValid());
    // The two folders above the file do not exist yet. Loading therefore finds no file, as at a
    // first start, and saving has to create them.
    settingsPath_ = scratch_->filePath(QStringLiteral("config/tarnview/tarnview.conf"));
    // After name and description come two flags: whether the source is the monitor of an output,
    // and whether it is the system's default. The USB device is the default here.
    devices_ = {
        {QStringLiteral("alsa_input.usb"), QStringLiteral("USB Audio CODEC"), false, true},
        {QStringLiteral("first.monitor"), QStringLiteral("Monitor of First"), true, false},
        {QStringLiteral("second.monitor"), QStringLiteral("Monitor of Second"), true, false}};
    // Answers left over from the previous test would otherwise be given to the first question of
    // this one.
    made_.clear();
    sources_.clear();
    nextStarts_ = true;
    answers_.clear();
    asked_.clear();
    radioAnswers_.clear();
    radioAsked_.clear();
    makeWindow();
}

// Also called in the middle of a test to play a second start of the program. Window and receiver
// are both new then, so only the settings file and the test's own fields carry over.
void WindowMenusTest::makeWindow() {
    // The window holds the receiver to the end: it goes first.
    window_.reset();
    // A new receiver each time, so a setting found in it later must have come from the window and
    // not from the run before.
    receiver_ = std::make_unique<Receiver>();
    window_ = std::make_unique<MainWindow>(*receiver_);
    // Each request is noted before the source is started, so made_ also counts inputs that were
    // refused. The raw pointer is taken before the move, after which the local pointer is empty.
    window_->setSourceFactory([this](const InputChoice& choice) {
        made_.push_back(choice);
        auto source = std::make_unique<ScriptedSource>(nextStarts_);
        sources_.push_back(source.get());
        SourceChoice made;
        made.source = std::move(source);
        return made;
    });
    window_->setDeviceLister([this] { return devices_; });
    // The question and its starting text are noted even when the answer is a cancel, so a test can
    // check both what was asked and what the dialog opened with. An empty string stands for
    // cancel.
    window_->setChooser([this](Question question, const QString& start) {
        asked_.emplace_back(question, start);
        std::deque<QString>& queue = answers_[question];
        if (queue.empty()) {
            return QString();
        }
        QString answer = queue.front();
        queue.pop_front();
        return answer;
    });
    // The same scheme for the radio form, with nullopt for cancel, since a form with empty fields
    // would still be an answer.
    window_->setRadioChooser([this](const RadioAnswer& start) -> std::optional<RadioAnswer> {
        radioAsked_.push_back(start);
        if (radioAnswers_.empty()) {
            return std::nullopt;
        }
        RadioAnswer answer = radioAnswers_.front();
        radioAnswers_.pop_front();
        return answer;
    });
    // A program that does not exist, so a test run cannot open a real mixer on the desktop.
    window_->setMixerCommand(QStringLiteral("/nonexistent/mixer"), {});
    // Keeps pictures out of the user's own folder. The folder is named here but not created.
    window_->setPictureFolder(scratch_->filePath(QStringLiteral("pictures")));
    // The window is told what is stored and where to write, but nothing is applied to its
    // controls: tests that want the settings in force call applySettings themselves. The empty
    // last argument says that no value comes from the command line.
    window_->rememberSettingsIn(settingsPath_, loadSettings(settingsPath_).settings, {});
}

// The window goes before the receiver it refers to, and the folder last, once nobody is left to
// write in it.
void WindowMenusTest::cleanup() {
    window_.reset();
    receiver_.reset();
    scratch_.reset();
}

// Each menu becomes one line, title first, so a single comparison covers the entries, their order
// and, through the ampersands, their mnemonics.
void WindowMenusTest::menusHoldTheirEntries() {
    auto* bar = window_->findChild<QMenuBar*>();
    QVERIFY(bar != nullptr);
    QStringList shown;
    for (QAction* menu : bar->actions()) {
        QStringList entries;
        // The action in the menu bar is only the title; its menu() holds the entries. A submenu
        // such as the input devices counts as one entry here.
        for (QAction* entry : menu->menu()->actions()) {
            if (!entry->isSeparator()) {
                entries << entry->text();
            }
        }
        shown << menu->text() + QStringLiteral(": ") + entries.join(QStringLiteral(", "));
    }
    const QStringList expected = {
        QStringLiteral("&File: &Open audio file…, &Export recording to PNG…, Export recording to "
                       "&video…, &Save picture…, &Quit"),
        QStringLiteral("&Receive: &Input device, &Demo transmission, &Network (UDP)…, Radi&o "
                       "(SDR)…, Radio &window, &Restore default settings, &Auto"),
        QStringLiteral("&Pictures: Save every frame as &PNG, Picture &folder…, &Open picture "
                       "folder, &Gallery, &Recording folder…"),
        QStringLiteral("&Help: &Keyboard and mouse, &About")};
    QCOMPARE(shown, expected);
    QCOMPARE(action("quit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(action("keyboardHelp")->shortcut(), QKeySequence(Qt::Key_F1));
    QVERIFY(action("saveEveryFrame")->isCheckable());
    QVERIFY(action("auto")->isCheckable());
}

// Both windows are walked, and controls without a name are collected so that a failure lists all
// of a window's at once. The radio window must be opened first, since it would otherwise not be
// there to walk.
void WindowMenusTest::everyControlHasAnAccessibleName() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    action("showRadioWindow")->trigger();
    QVERIFY(window_->radioWindow() != nullptr);
    // What a user acts on or reads and can see; containers, scroll bars, the scale's plain lines
    // and the menu bar's overflow button, shown only when the bar is too narrow, are not.
    const auto isControl = [](const QWidget* widget) {
        // Asked relative to the widget's own window, so a control counts when it would show with
        // the window open, and those hidden inside it are passed over.
        return widget->isVisibleTo(widget->window()) &&
               (qobject_cast<const QAbstractButton*>(widget) != nullptr ||
                qobject_cast<const QSlider*>(widget) != nullptr ||
                qobject_cast<const QLabel*>(widget) != nullptr ||
                qobject_cast<const QGroupBox*>(widget) != nullptr ||
                widget->inherits("tarnview::CanvasView") ||
                widget->inherits("tarnview::SpectrumView"));
    };
    for (QWidget* top :
         {static_cast<QWidget*>(window_.get()), static_cast<QWidget*>(window_->radioWindow())}) {
        // New lists for each window: a name has to be unique within its window, but both windows
        // may use the same one.
        QStringList unnamed;
        QStringList names;
        int controls = 0;
        for (QWidget* widget : top->findChildren<QWidget*>()) {
            if (!isControl(widget)) {
                continue;
            }
            ++controls;
            const QString name = widget->accessibleName();
            if (name.isEmpty()) {
                // Class and object name together, since a control without an accessible name may
                // lack an object name too.
                unnamed << widget->metaObject()->className() + (u' ' + widget->objectName());
            }
            // Two controls of one name would be one to a screen reader; a label may share its
            // slider's name, since it is read with its text as the description.
            if (!name.isEmpty() && qobject_cast<QLabel*>(widget) == nullptr) {
                QVERIFY2(!names.contains(name), qPrintable(name));
                names << name;
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(top->objectName() + QStringLiteral(": ") +
                                               unnamed.join(QStringLiteral(", "))));
        // The walk saw the window's controls, not an empty tree.
        QVERIFY(controls >= (top == window_.get() ? 20 : 2));
    }
    // The name comes from the table's identifier, and a label's text is its description.
    QCOMPARE(control<QSlider>(kClockErrorSliderId)->accessibleName(),
             QStringLiteral("Clock error"));
    QCOMPARE(control<QCheckBox>(kNegativeModulationId)->accessibleName(),
             QStringLiteral("Negative modulation"));
    // Checked after a received frame, when the window may have rewritten the label: the
    // description has to follow the text then too.
    window_->feedBlock(transmitFrames(demoPicture(), 1, TransmitterSettings{}));
    auto* clockLabel = control<QLabel>(kClockErrorLabelId);
    QCOMPARE(clockLabel->accessibleDescription(), clockLabel->text());
}

void WindowMenusTest::everyMenuEntryHasAKey() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Without this call the submenu would be empty and its device entries would escape the walk
    // below.
    inputEntries();  // filled as it is when opened
    auto* bar = window_->findChild<QMenuBar*>();
    QStringList unreachable;
    int entries = 0;
    // Menu by menu, through submenus: a letter of its own in its menu, or a shortcut.
    std::vector<QMenu*> menus;
    for (QAction* title : bar->actions()) {
        QVERIFY2(QKeySequence::mnemonic(title->text()) != QKeySequence(),
                 qPrintable(title->text()));
        menus.push_back(title->menu());
    }
    // An explicit stack in place of recursion: a submenu found on the way is pushed and handled in
    // a later round, so any depth is covered. The order of the walk does not matter, as only the
    // sum and the failures are used.
    while (!menus.empty()) {
        QMenu* menu = menus.back();
        menus.pop_back();
        for (QAction* entry : menu->actions()) {
            if (entry->isSeparator()) {
                continue;
            }
            ++entries;
            if (entry->menu() != nullptr) {
                menus.push_back(entry->menu());
            }
            // One of the two is enough. The submenu's own entry is held to the same rule before
            // its contents are.
            if (QKeySequence::mnemonic(entry->text()).isEmpty() && entry->shortcut().isEmpty()) {
                unreachable << entry->text();
            }
        }
    }
    QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(QStringLiteral(", "))));
    // The four menus hold 5, 7, 5 and 2 entries, 19 in all, and the device submenu adds 4 to make
    // 23. More than 20 is thus reached only if the submenu was walked as well.
    QVERIFY(entries > 20);
}

void WindowMenusTest::inputDeviceMenuListsEverySourceAndSwitchesWithoutARestart() {
    // switchInput returns an empty string on success and otherwise the reason, which is why the
    // tests check it with isEmpty.
    QVERIFY(window_->switchInput({InputChoice::Kind::kDevice, QStringLiteral("first.monitor")})
                .isEmpty());
    ScriptedSource* first = sources_.back();
    QList<QAction*> entries = inputEntries();
    QStringList texts;
    for (QAction* entry : entries) {
        texts << entry->text() + (entry->isChecked() ? QStringLiteral(" [x]") : QString());
    }
    QCOMPARE(texts,
             (QStringList{QStringLiteral("&Default input"), QStringLiteral("&USB Audio CODEC"),
                          QStringLiteral("&Monitor of First [x]"),
                          QStringLiteral("&Monitor of Second")}));

    // Half a frame from the first source, then the second takes over through the menu.
    const std::vector<std::int16_t> signal =
        transmitFrames(demoPicture(), 2, TransmitterSettings{});
    const std::span<const std::int16_t> all(signal);
    // The signal holds two frames, so a quarter of it is half a frame. Dividing by 1024 and
    // multiplying again rounds down to whole blocks, so the switch falls exactly between two
    // blocks.
    const std::size_t half = signal.size() / 4 / 1024 * 1024;
    sendAll(*first, all.first(half));
    const std::int64_t packetsBefore = receiver_->pictureStage().framePacket();
    // A copy, because the receiver goes on drawing into the same picture and a reference would
    // compare it with itself.
    const std::vector<Rgb> pictureBefore(receiver_->pictureStage().picture().pixels().begin(),
                                         receiver_->pictureStage().picture().pixels().end());
    // Position 3 is the second monitor. From here the old source must be disconnected and the new
    // one started, with the receiver left alone.
    entries[3]->trigger();
    QCOMPARE(made_.back(),
             (InputChoice{InputChoice::Kind::kDevice, QStringLiteral("second.monitor")}));
    QCOMPARE(window_->input(), made_.back());
    QVERIFY2(window_->statusText().contains(QStringLiteral("second.monitor")),
             qPrintable(window_->statusText()));
    // Nothing was reset by the switch: same receiver, same picture, same frame position.
    QCOMPARE(receiver_->pictureStage().framePacket(), packetsBefore);
    QVERIFY(std::equal(pictureBefore.begin(), pictureBefore.end(),
                       receiver_->pictureStage().picture().pixels().begin()));
    // The first source is cut off; the second's blocks go on where the first left off.
    ScriptedSource* second = sources_.back();
    QVERIFY(second != first);
    // This block would move the frame position if the first source were still connected. The
    // second source sends the same samples again below, since they must not have arrived here.
    first->send(all.subspan(half, 1024));
    QCOMPARE(receiver_->pictureStage().framePacket(), packetsBefore);
    sendAll(*second, all.subspan(half));
    // Shows that the second source really is connected; the unchanged values before it would also
    // be found in a receiver that nobody feeds.
    QVERIFY(receiver_->pictureStage().framePacket() != packetsBefore);
    QCOMPARE(inputEntries()[3]->isChecked(), true);
    QCOMPARE(inputEntries()[2]->isChecked(), false);

    // Two sources that describe themselves alike are told apart by name.
    devices_[2].description = devices_[0].description;
    entries = inputEntries();
    QCOMPARE(entries[1]->text(), QStringLiteral("&USB Audio CODEC (alsa_input.usb)"));
    QCOMPARE(entries[3]->text(), QStringLiteral("&USB Audio CODEC (second.monitor)"));
}

void WindowMenusTest::anInputThatWillNotStartLeavesTheCurrentOne() {
    // A device choice with an empty name means the system's default input and equals
    // InputChoice{}, as the comparison below relies on.
    QVERIFY(window_->switchInput({InputChoice::Kind::kDevice, QString()}).isEmpty());
    // The source for the USB device is made but refuses to start. The window has to keep the old
    // input, say why in the status line and leave the check mark on the default.
    nextStarts_ = false;
    inputEntries()[1]->trigger();
    QCOMPARE(window_->input(), InputChoice{});
    QVERIFY2(window_->statusText().startsWith(QStringLiteral("Input unchanged: No suitable")),
             qPrintable(window_->statusText()));
    QVERIFY(inputEntries()[0]->isChecked());
}

void WindowMenusTest::openAudioFileAndDemoSwitchTheInput() {
    // The file is never created: the scripted source does not open anything, so only the choice
    // made from the path is tested.
    const QString file = scratch_->filePath(QStringLiteral("reception.wav"));
    answers_[Question::kAudioFile] = {file};
    action("openAudioFile")->trigger();
    QCOMPARE(window_->input(), (InputChoice{InputChoice::Kind::kFile, file}));
    // The single queued answer was used up by the first call, so this one counts as cancelled.
    // made_ still holding one entry shows that no source was even requested.
    action("openAudioFile")->trigger();  // cancelled: nothing changes
    QCOMPARE(made_.size(), std::size_t{1});
    action("demoTransmission")->trigger();
    QCOMPARE(window_->input(), (InputChoice{InputChoice::Kind::kDemo, {}}));
    QCOMPARE(window_->statusText(), QStringLiteral("Receiving from the demo transmission"));

    answers_[Question::kUdpInput] = {QStringLiteral(" 127.0.0.1:7355  8000 ")};
    action("networkUdp")->trigger();
    QCOMPARE(window_->input(),
             (InputChoice{InputChoice::Kind::kUdp, QStringLiteral("127.0.0.1:7355"), 8000}));
    QCOMPARE(window_->statusText(), QStringLiteral("Receiving from UDP 127.0.0.1:7355 at 8000 Hz"));
    action("networkUdp")->trigger();  // cancelled: nothing changes
    QCOMPARE(window_->input().name, QStringLiteral("127.0.0.1:7355"));
    // Through the real factory, a rate no converter takes is refused before anything opens.
    window_->setSourceFactory(makeWindowSource);
    // Port 0 lets the system pick, so the address cannot be at fault and the rate of 3 Hz is the
    // sole reason to refuse. The refusal brings the question back, finds no further answer and
    // ends as a cancel, with the reason left in the status line.
    answers_[Question::kUdpInput] = {QStringLiteral("127.0.0.1:0 3")};
    action("networkUdp")->trigger();
    // Still the rate from the earlier network input, so the refused answer did not replace it.
    QCOMPARE(window_->input().rate, 8000);
    QVERIFY2(window_->statusText().startsWith(
                 QStringLiteral("Input unchanged: unsupported sample rate 3 Hz")),
             qPrintable(window_->statusText()));

    // A new rate for the port already listened on: the old listener must make way for the new.
    const quint16 port = freeUdpPort();
    QVERIFY(port != 0);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    QCOMPARE(window_->switchInput({InputChoice::Kind::kUdp, address, 8000}), QString());
    // The address is the same but the rate is not, so this is a new input on a port that the
    // running one occupies. Starting the new listener before closing the old would fail to bind.
    QCOMPARE(window_->switchInput({InputChoice::Kind::kUdp, address, 48000}), QString());
    QCOMPARE(window_->input(), (InputChoice{InputChoice::Kind::kUdp, address, 48000}));
}

void WindowMenusTest::savePictureWritesTheEnlargedCopyWithItsFacts() {
    // One whole frame is needed first, since the entry stays disabled until a picture has been
    // received.
    window_->feedBlock(transmitFrames(demoPicture(), 1, TransmitterSettings{}));
    // Given without an ending on purpose: the window has to add .png and report the name it really
    // wrote.
    const QString path = scratch_->filePath(QStringLiteral("saved"));
    answers_[Question::kPictureFile] = {path};
    // The spy has to exist before the entry is triggered, or it would miss the signal.
    QSignalSpy saved(window_.get(), &MainWindow::pictureSaved);
    action("savePicture")->trigger();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().first().toString(), path + QStringLiteral(".png"));
    const QImage image(path + QStringLiteral(".png"));
    // The received picture is 128 by 96 pixels and is shown and saved at twice that.
    QCOMPARE(image.size(), QSize(256, 192));
    QCOMPARE(image.text(QStringLiteral("Software")), QStringLiteral("Tarnview"));
    // The trailing Z marks the time as UTC, so the file means the same in any time zone.
    QVERIFY(image.text(QStringLiteral("Creation Time")).endsWith(u'Z'));
    QVERIFY(!image.text(QStringLiteral("Carrier")).isEmpty());
    // A number, not the label's "= -6.4Hz".
    const QString offset = image.text(QStringLiteral("Frequency offset"));
    bool number = false;
    // Dropping the last three characters removes " Hz", so "-6.4 Hz" leaves "-6.4", which must
    // convert as a plain number.
    offset.chopped(3).toDouble(&number);
    QVERIFY2(number && offset.endsWith(QStringLiteral(" Hz")), qPrintable(offset));
    // Row 2y, column 2x of the picture is the copy's row 110 + 2y: the same pixels.
    const Canvas& area = receiver_->pictureStage().picture();
    // Two opposite corners and a point inside. QImage puts the alpha value in the top byte, so the
    // mask leaves the three colours for the comparison. The last point, row 191 of the copy, is
    // row 301 of the canvas.
    for (const QPoint at : {QPoint(0, 0), QPoint(100, 60), QPoint(255, 191)}) {
        QCOMPARE(image.pixel(at) & 0xFFFFFFU, area.pixel(at.x(), at.y() + 110));
    }
    // A folder that is not there: said in the label, nothing else happens.
    answers_[Question::kPictureFile] = {scratch_->filePath(QStringLiteral("gone/x.png"))};
    action("savePicture")->trigger();
    QVERIFY2(window_->statusText().startsWith(QStringLiteral("Picture not saved: ")),
             qPrintable(window_->statusText()));
}

void WindowMenusTest::everyFrameIsSavedAndAFailureLetsReceivingGoOn() {
    const QString folder = scratch_->filePath(QStringLiteral("frames"));
    // The folder has to exist before frames are saved, and the test removes it further down to
    // make saving fail.
    QVERIFY(QDir().mkpath(folder));
    window_->setPictureFolder(folder);
    action("saveEveryFrame")->trigger();
    QVERIFY(action("saveEveryFrame")->isChecked());
    QSignalSpy saved(window_.get(), &MainWindow::pictureSaved);
    // The test keeps this source itself and connects it with listenTo, without going through the
    // factory or a change of input.
    ScriptedSource source;
    window_->listenTo(source);
    const std::vector<std::int16_t> signal =
        transmitFrames(demoPicture(), 3, TransmitterSettings{});
    sendAll(source, signal);
    const QStringList pictures =
        QDir(folder).entryList({QStringLiteral("tarnview-*.png")}, QDir::Files, QDir::Name);
    // Of three frames sent at least two must be saved. The exact number is left open, and the
    // signal is instead compared with the files actually found.
    QVERIFY2(pictures.size() >= 2, qPrintable(pictures.join(u' ')));
    QCOMPARE(saved.size(), pictures.size());
    QVERIFY(QImage(QDir(folder).filePath(pictures.last())).size() == QSize(256, 192));

    // The folder goes away: the frame says so, and the receiver keeps receiving (a frame and a
    // half moves the frame position on by half a frame).
    QVERIFY(QDir(folder).removeRecursively());
    // Taken just before the next samples, so that the failed save and the continued reception are
    // judged over the same stretch.
    const std::int32_t packet = receiver_->pictureStage().framePacket();
    // Half of three frames is one and a half, rounded down to whole blocks. A whole number of
    // frames would bring the position back to where it was, and the comparison below could not
    // tell reception from silence.
    sendAll(source, std::span(signal).first(signal.size() / 2 / 1024 * 1024));
    QVERIFY2(window_->statusText().startsWith(QStringLiteral("Picture not saved: ")),
             qPrintable(window_->statusText()));
    QVERIFY(receiver_->pictureStage().framePacket() != packet);
    // A failed save must not be announced: the gallery lists the pictures it is told of.
    QCOMPARE(saved.size(), pictures.size());

    action("saveEveryFrame")->trigger();
    QVERIFY(!action("saveEveryFrame")->isChecked());
}

void WindowMenusTest::pictureFolderAndOpenPictureFolder() {
    const QString chosen = scratch_->filePath(QStringLiteral("chosen"));
    // The folder does not exist yet. Choosing it only sets the path; opening it later has to
    // create it.
    answers_[Question::kPictureFolder] = {chosen};
    action("pictureFolder")->trigger();
    QCOMPARE(window_->pictureFolder(), chosen);
    // The file manager is given the folder, made for it to show.
    const QString marker = scratch_->filePath(QStringLiteral("opened"));
    // A small shell script plays the file manager. After -c and the script, the next argument is
    // $0, here the marker file, and the window adds the folder as $1. printf writes it without a
    // line end, so the file's content can be compared directly.
    window_->setFolderOpener(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" > \"$0\""), marker});
    action("openPictureFolder")->trigger();
    // The opener runs as a separate process. The shell creates the file before printf fills it, so
    // the test waits for a size above zero and not merely for the file to exist.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 20000);
    QFile opened(marker);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(opened.readAll()), chosen);
    QVERIFY(QFileInfo(chosen).isDir());

    // No file manager, or an opener that finds none: said in the status line, not only on
    // stderr.
    const struct {
        // Three ways to fail: the program cannot be started, it prints a reason and exits with an
        // error, or it exits with an error in silence. The reason shown is the start failure, the
        // printed line or, failing both, the exit status.
        const char* opener;
        QStringList arguments;
        const char* said;
    } failures[] = {
        {"/nonexistent/xdg-open", {}, "/nonexistent/xdg-open: "},
        {"sh",
         {QStringLiteral("-c"), QStringLiteral("echo 'no method available' >&2; exit 3")},
         "sh: no method available)"},
        {"sh", {QStringLiteral("-c"), QStringLiteral("exit 4")}, "sh: exit status 4)"},
    };
    for (const auto& failure : failures) {
        // Cleared first, or the wait below would be satisfied by the message of the case before.
        window_->showStatus(QString());
        window_->setFolderOpener(QString::fromLatin1(failure.opener), failure.arguments);
        action("openPictureFolder")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->statusText().isEmpty(), 20000);
        QVERIFY2(window_->statusText().startsWith(
                     QStringLiteral("No file manager opened %1 (").arg(chosen)) &&
                     window_->statusText().contains(QLatin1String(failure.said)),
                 qPrintable(window_->statusText()));
    }
}

// The recording is written with the real recorder, so the test also holds its file format against
// the exporter's reading of it.
void WindowMenusTest::exportRecordingWritesOnePicturePerFrame() {
    // Three frame records of different pictures.
    const QString recording = scratch_->filePath(QStringLiteral("three.tv"));
    {
        Recorder recorder;
        // A fixed path, so the test knows the name to hand to the dialog.
        recorder.setFixedPath(recording.toStdString());
        recorder.startRecording();
        for (int frame = 0; frame < 3; ++frame) {
            // One plain colour a frame: (0, 100, 200), (40, 100, 160) and (80, 100, 120). Any
            // mix-up in their order shows in the last picture, which must have the third colour.
            Canvas picture(kPictureWidth, kPictureHeight, rgb(40 * frame, 100, 200 - 40 * frame));
            recorder.writeFrameRecord(picture);
        }
        recorder.stopRecording();
    }
    const QString folder = scratch_->filePath(QStringLiteral("export"));
    QVERIFY(QDir().mkpath(folder));
    // Two answers for each question, because the export is run twice with the same files.
    answers_[Question::kRecording] = {recording, recording};
    answers_[Question::kExportFolder] = {folder, folder};
    action("exportRecording")->trigger();
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("frame-0001.png"), QStringLiteral("frame-0002.png"),
                          QStringLiteral("frame-0003.png")}));
    const QImage third(QDir(folder).filePath(QStringLiteral("frame-0003.png")));
    // Exported frames are doubled in size like saved pictures. In a plain picture any point will
    // do for the colour, so the one below has no special meaning.
    QCOMPARE(third.size(), QSize(256, 192));
    QCOMPARE(third.pixel(10, 10) & 0xFFFFFFU, rgb(80, 100, 120));
    QCOMPARE(window_->statusText(), QStringLiteral("3 frames exported to %1").arg(folder));
    // Again into the same folder: the earlier pictures stay as they are.
    action("exportRecording")->trigger();
    // The first name, frame-0001.png, is already taken, so the second run stops with a message
    // instead of replacing it.
    QVERIFY2(window_->statusText().startsWith(QStringLiteral("Export stopped: ")),
             qPrintable(window_->statusText()));
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.png")}).size(), 3);
}

// The menu entry, the check box and the receiver hold the same state. It is switched on from the
// menu and off from the box, and the other two are looked at after each step.
void WindowMenusTest::autoEntryAndCheckBoxMirrorEachOther() {
    auto* box = control<QCheckBox>(kAutoCheckBoxId);
    action("auto")->trigger();
    QVERIFY(box->isChecked());
    QVERIFY(receiver_->handsFree().settings().any());
    // Clicked at x = 5, on the box's mark at the left edge. A check box reacts only on its mark
    // and text, and the middle of a wide one may lie beyond both.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QVERIFY(!action("auto")->isChecked());
    QVERIFY(!receiver_->handsFree().settings().any());
}

void WindowMenusTest::helpShowsKeysAndAbout() {
    window_->show();
    // trigger() has to return with the box still open. A box that ran its own event loop would
    // hold the test here until somebody closed it.
    action("keyboardHelp")->trigger();
    auto* keys = window_->findChild<QMessageBox*>(QStringLiteral("keyboardHelpBox"));
    QVERIFY(keys != nullptr && keys->isVisible());
    QVERIFY(keys->text().contains(QStringLiteral("Mouse wheel")));
    QVERIFY(keys->text().contains(QStringLiteral("Ctrl+Q")));
    action("about")->trigger();
    auto* about = window_->findChild<QMessageBox*>(QStringLiteral("aboutBox"));
    QVERIFY(about != nullptr && about->isVisible());
    // Release, commit and licence are compared with the constants of the build, so the test needs
    // no change for a new release.
    QVERIFY(about->text().contains(QLatin1String(kVersion)));
    QVERIFY(about->text().contains(QLatin1String(kCommit)));
    QVERIFY(about->text().contains(QStringLiteral("GPL-3.0-or-later")));
}

void WindowMenusTest::galleryShowsThePictureFolderAndEachSavedPicture() {
    const QString folder = scratch_->filePath(QStringLiteral("gallery"));
    QVERIFY(QDir().mkpath(folder));
    window_->setPictureFolder(folder);
    window_->show();
    action("gallery")->trigger();
    GalleryWindow* gallery = window_->gallery();
    QVERIFY(gallery != nullptr && gallery->isVisible());
    QCOMPARE(gallery->folder(), folder);
    // The folder was created empty, which makes the count after the next frames unambiguous.
    QVERIFY(gallery->pictures().isEmpty());

    // A frame saved while it is open is listed at once, without waiting for the watcher.
    action("saveEveryFrame")->trigger();
    window_->feedBlock(transmitFrames(demoPicture(), 2, TransmitterSettings{}));
    const QStringList saved =
        QDir(folder).entryList({QStringLiteral("tarnview-*.png")}, QDir::Files, QDir::Name);
    QVERIFY(!saved.isEmpty());
    // Compared straight after feedBlock returns, with no turn of the event loop in between. The
    // list can therefore only have grown through the window's own notice of the saved picture.
    QCOMPARE(gallery->pictures().size(), saved.size());
    QVERIFY(gallery->pictures().contains(QDir(folder).filePath(saved.last())));

    // Another picture folder, and the gallery shows that one.
    const QString other = scratch_->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    answers_[Question::kPictureFolder] = {other};
    action("pictureFolder")->trigger();
    // The gallery is already open and was not asked again, so it has to follow the change of
    // folder by itself.
    QCOMPARE(gallery->folder(), other);
    action("gallery")->trigger();
    QCOMPARE(window_->gallery(), gallery);  // the one window, raised again
}

void WindowMenusTest::quitClosesTheWindowAndItsRecording() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Without this the recording would land in the working directory of the test run.
    receiver_->recorder().setDirectory(scratch_->path().toStdString());
    // A real recording is started so that quitting has something to finish: the recorder must be
    // off afterwards, and the settings must have been written on the way out.
    QTest::mouseClick(control<QPushButton>(kSaveVideoButtonId), Qt::LeftButton);
    QVERIFY(receiver_->recorder().recordingOn());
    action("quit")->trigger();
    QVERIFY(!window_->isVisible());
    QVERIFY(!receiver_->recorder().recordingOn());
    QVERIFY(QFileInfo::exists(settingsPath_));
}

void WindowMenusTest::everyInputEntryCarriesTheCheckMark() {
    // Gathers the names of all checked entries, from the menu and from the device list, into one
    // string. Two marks would give "a,b" and none an empty string, so one comparison proves both
    // that the right entry is marked and that no other is.
    const auto marks = [this] {
        QStringList checked;
        for (const char* name : {"openAudioFile", "demoTransmission", "networkUdp"}) {
            if (action(name)->isChecked()) {
                checked << QLatin1String(name);
            }
        }
        for (QAction* entry : inputEntries()) {
            if (entry->isChecked()) {
                checked << entry->text().remove(u'&');
            }
        }
        return checked.join(u',');
    };
    // The empty name is the default input, so the mark starts in the device list and has to leave
    // it when the first step chooses an entry outside it.
    QVERIFY(window_->switchInput({InputChoice::Kind::kDevice, QString()}).isEmpty());
    QCOMPARE(marks(), QStringLiteral("Default input"));
    // Each row is triggered on the input the row before left behind, so their order matters. The
    // demo asks nothing, so its rows carry a question that goes unused.
    const struct {
        const char* entry;
        Question question;
        QString answer;
        const char* marked;  // the only entry checked afterwards
    } steps[] = {
        {"demoTransmission", Question::kAudioFile, {}, "demoTransmission"},
        {"openAudioFile", Question::kAudioFile, QStringLiteral("/tmp/x.wav"), "openAudioFile"},
        {"networkUdp", Question::kUdpInput, QStringLiteral("127.0.0.1:7355 8000"), "networkUdp"},
        // Cancelled, then refused: the mark stays on the input still received.
        {"openAudioFile", Question::kAudioFile, {}, "networkUdp"},
        {"demoTransmission", Question::kAudioFile, QStringLiteral("refused"), "networkUdp"},
    };
    for (const auto& step : steps) {
        // The answer "refused" is a signal to this loop and is not queued for a dialog: it makes
        // the next source refuse to start. Any other text is queued, and an empty one leaves the
        // queue empty, which cancels.
        nextStarts_ = step.answer != QLatin1String("refused");
        if (!step.answer.isEmpty() && nextStarts_) {
            answers_[step.question] = {step.answer};
        }
        // Qt turns a checkable action's mark over before its handler runs. After a cancel or a
        // refusal the window therefore has to put the mark back on the running input itself.
        action(step.entry)->trigger();
        QCOMPARE(marks(), QLatin1String(step.marked));
    }
    // A device chosen again: its entry alone.
    nextStarts_ = true;
    // Position 1 is the USB device. The mark has to move back from the network entry into the
    // device list.
    inputEntries()[1]->trigger();
    QCOMPARE(marks(), QStringLiteral("USB Audio CODEC"));
    // The title says what is received.
    QCOMPARE(window_->windowTitle(), QStringLiteral("Tarnview - 128x96 pixels - alsa_input.usb"));
}

// One click leads to three questions. The first two answers are refused by the address and rate
// checks, the third is taken, and what each question opened with shows that nothing had to be
// typed again.
void WindowMenusTest::udpAsksOnceAndKeepsWhatWasTyped() {
    // The real factory, since the scripted one accepts any address.
    window_->setSourceFactory(makeWindowSource);
    const quint16 port = freeUdpPort();
    QVERIFY(port != 0);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    // Each refused answer comes back to the one dialog as typed, with why it was refused.
    answers_[Question::kUdpInput] = {address + QStringLiteral(" 48k"),
                                     QStringLiteral("[::1:5 8000"),
                                     address + QStringLiteral(" 48000")};
    action("networkUdp")->trigger();
    QStringList starts;
    for (const auto& [question, start] : asked_) {
        QCOMPARE(question, Question::kUdpInput);
        starts << start;
    }
    QCOMPARE(starts.size(), 3);
    // With no network input so far, the dialog offers an example in the form it expects.
    QCOMPARE(starts[0], QStringLiteral("127.0.0.1:7355 8000"));
    // A refused answer comes back as the typed text, a line break and the reason.
    QVERIFY2(starts[1].startsWith(address + QStringLiteral(" 48k\n")) &&
                 starts[1].contains(QStringLiteral("whole number of Hz")),
             qPrintable(starts[1]));
    // Exactly one line break means that the first refusal's reason was dropped and not carried
    // along into the third question.
    QVERIFY2(starts[2].startsWith(QStringLiteral("[::1:5 8000\n")) && starts[2].count(u'\n') == 1,
             qPrintable(starts[2]));
    QCOMPARE(window_->input(), (InputChoice{InputChoice::Kind::kUdp, address, 48000}));
    // Opened again, it starts from the input being received.
    asked_.clear();
    // The queue is empty, so this dialog is cancelled; only its starting text is of interest.
    action("networkUdp")->trigger();
    QCOMPARE(asked_.front().second, address + QStringLiteral(" 48000"));
}

void WindowMenusTest::radioDialogChoosesChecksAndRemembersTheRadio() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(window_->switchInput({InputChoice::Kind::kDevice, QString()}).isEmpty());
    // SoapySDR arguments hold commas and equals signs, which an INI file treats specially.
    const QString device = QStringLiteral("driver=rtlsdr,serial=00000001");
    // Refused by the dialog's own checks, then by the source, then taken: each refusal comes
    // back to the dialog as typed, with why.
    const RadioAnswer typo{QStringLiteral("sdr"),
                           device,
                           QStringLiteral("14.23 kHz MHz"),
                           QStringLiteral("usb"),
                           QStringLiteral("auto"),
                           QStringLiteral("0"),
                           QString(),
                           QStringLiteral("off"),
                           QString()};
    // Gain 28.5 stands before ppm -1.5 in the form, but RadioTuning below takes ppm first. Two
    // different numbers make a swap show up.
    const RadioAnswer good{QStringLiteral("sdr"),
                           device,
                           QStringLiteral("7040 kHz"),
                           QStringLiteral("lsb"),
                           QStringLiteral("28.5"),
                           QStringLiteral("-1.5"),
                           QStringLiteral("RX"),
                           QStringLiteral("off"),
                           QString()};
    // The typing error goes to the dialog's check. The good answer is needed twice, because the
    // source refuses it the first time.
    radioAnswers_ = {typo, good, good};
    int starts = 0;
    // The counter makes the first source refuse and the later ones start. It is captured by
    // reference, so this factory must not outlive the test; makeWindow replaces it along with the
    // window below.
    window_->setSourceFactory([this, &starts](const InputChoice& choice) {
        made_.push_back(choice);
        SourceChoice made;
        made.source = std::make_unique<ScriptedSource>(++starts > 1);
        return made;
    });
    action("radioInput")->trigger();
    QCOMPARE(radioAsked_.size(), std::size_t{3});
    // No radio has been used yet, so the form opens with the built-in choice, whose fields are
    // spelled out below.
    QVERIFY(radioAsked_[0] == RadioAnswer::from(defaultRadioChoice()));
    QVERIFY(
        radioAsked_[0] ==
        (RadioAnswer{QStringLiteral("rtl_tcp"), QStringLiteral("127.0.0.1:1234"),
                     QStringLiteral("14230.000 kHz"), QStringLiteral("usb"), QStringLiteral("auto"),
                     QStringLiteral("0"), QString(), QStringLiteral("off"), QString()}));
    // Each refusal comes back with the fields as typed.
    QCOMPARE(radioAsked_[1].dial, typo.dial);
    // The dialog's own check produced this reason, and the source was not tried.
    QVERIFY2(radioAsked_[1].problem.startsWith(QStringLiteral("the dial frequency must be")),
             qPrintable(radioAsked_[1].problem));
    QCOMPARE(radioAsked_[2].antenna, good.antenna);
    QVERIFY2(radioAsked_[2].problem.endsWith(QStringLiteral("No suitable device found")),
             qPrintable(radioAsked_[2].problem));
    InputChoice expected{InputChoice::Kind::kSdr, device};
    // What the good answer must turn into: "7040 kHz" becomes 7040000 Hz, "lsb" the lower
    // sideband, and "off" for direct sampling 0.
    expected.radio = {7040000, Sideband::kLower, -1.5, 28.5, QStringLiteral("RX"), 0};
    // The device at the start, then the radio twice: what the dialog refused never reached
    // the factory.
    QCOMPARE(made_.size(), std::size_t{3});
    // The refused start and the successful one were asked for with the same choice, so nothing was
    // lost on the way back through the dialog.
    QVERIFY(made_[1] == expected && made_[2] == expected);
    QVERIFY(window_->input() == expected);
    QVERIFY(action("radioInput")->isChecked());
    QVERIFY(!inputEntries()[0]->isChecked());
    QCOMPARE(
        window_->windowTitle(),
        QStringLiteral("Tarnview - 128x96 pixels - SoapySDR %1 at 7040.000 kHz LSB").arg(device));
    // The radio's window opens with it.
    QVERIFY(window_->radioWindow() != nullptr && window_->radioWindow()->isVisible());

    // Another input: the radio is no longer checked, but the dialog still opens with it.
    action("demoTransmission")->trigger();
    QVERIFY(!action("radioInput")->isChecked());
    radioAsked_.clear();
    // Shows that the window keeps the last radio apart from the current input, which is the demo
    // by now.
    action("radioInput")->trigger();  // cancelled
    QVERIFY(radioAsked_.front() == RadioAnswer::from(expected));

    // Closed and read back: the same radio, which a new window's dialog opens with.
    QVERIFY(window_->close());
    // Closing wrote the settings. An empty problem means that the device text with its commas and
    // equals signs was read without complaint.
    const LoadedSettings loaded = loadSettings(settingsPath_);
    QVERIFY2(loaded.problem.isEmpty(), qPrintable(loaded.problem));
    QVERIFY(loaded.settings.radio == expected);
    makeWindow();
    // Applying the settings fills in the radio without starting it; the dialog below is cancelled,
    // and the radio is still part of the settings afterwards.
    window_->applySettings(loaded.settings);
    radioAsked_.clear();
    action("radioInput")->trigger();
    QVERIFY(radioAsked_.front() == RadioAnswer::from(expected));
    QVERIFY(window_->currentSettings().radio == expected);
}

void WindowMenusTest::savePictureWaitsForTheFirstFrame() {
    // It wrote an all-black picture and said it was saved.
    QVERIFY(!action("savePicture")->isEnabled());
    // Queued before the disabled entry is tried. As nothing is asked then, the answer stays in the
    // queue and serves the second attempt.
    answers_[Question::kPictureFile] = {scratch_->filePath(QStringLiteral("black.png"))};
    // trigger() does nothing on a disabled action, so neither a question nor a file may result.
    action("savePicture")->trigger();
    QVERIFY(asked_.empty());
    QVERIFY(!QFileInfo::exists(scratch_->filePath(QStringLiteral("black.png"))));
    window_->feedBlock(transmitFrames(demoPicture(), 1, TransmitterSettings{}));
    QVERIFY(action("savePicture")->isEnabled());
    action("savePicture")->trigger();
    QVERIFY(QFileInfo::exists(scratch_->filePath(QStringLiteral("black.png"))));
}

void WindowMenusTest::oneHelpWindowAndKeysThatCloseSecondaryWindows() {
    window_->show();
    // A shortcut works in the active window only, so being exposed is not enough before the key
    // press below.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_F1);
    QVERIFY(window_->findChild<QMessageBox*>(QStringLiteral("keyboardHelpBox")) != nullptr);
    // The box from the key press is still open, so the menu has to bring that one forward instead
    // of adding a second.
    action("keyboardHelp")->trigger();
    QCOMPARE(window_->findChildren<QMessageBox*>(QStringLiteral("keyboardHelpBox")).size(), 1);
    auto* help = window_->findChild<QMessageBox*>(QStringLiteral("keyboardHelpBox"));
    QVERIFY(help->text().contains(QStringLiteral("F1")));
    help->close();
    // The box is deleted after closing, which may take a turn of the event loop, so the test keeps
    // looking until it is gone.
    QTRY_VERIFY(window_->findChild<QMessageBox*>(QStringLiteral("keyboardHelpBox")) == nullptr);

    // The gallery and the picture viewer close with Esc and with Ctrl+W; a minimised gallery
    // comes back from the menu.
    const QString folder = scratch_->filePath(QStringLiteral("pictures"));
    // Gives the gallery a picture to open. The folder is the one named in makeWindow, which had
    // not been created.
    window_->setSaveEveryFrame(true);
    window_->feedBlock(transmitFrames(demoPicture(), 1, TransmitterSettings{}));
    const struct {
        const char* key;
        QKeySequence sequence;
    } keys[] = {{"Esc", QKeySequence(Qt::Key_Escape)},
                {"Ctrl+W", QKeySequence(Qt::CTRL | Qt::Key_W)}};
    // A full round for each key: the gallery is minimised and called back, closed by the key,
    // opened again, and then its viewer is closed by the same key.
    for (const auto& key : keys) {
        action("gallery")->trigger();
        GalleryWindow* gallery = window_->gallery();
        QVERIFY(QTest::qWaitForWindowExposed(gallery));
        gallery->showMinimized();
        QTRY_VERIFY(gallery->isMinimized());
        // Showing a minimised window is not enough to restore it, so both the state and the
        // visibility are checked.
        action("gallery")->trigger();
        QVERIFY2(!gallery->isMinimized() && gallery->isVisible(), key.key);
        QTest::keySequence(gallery, key.sequence);
        QVERIFY2(!gallery->isVisible(), key.key);

        action("gallery")->trigger();
        QVERIFY(!gallery->pictures().isEmpty());
        // The viewer belongs to the gallery and is opened from it, so the gallery has to be open
        // again first.
        gallery->openPicture(gallery->pictures().first());
        QWidget* viewer = gallery->viewer();
        QVERIFY(viewer != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QTest::keySequence(viewer, key.sequence);
        QVERIFY2(!viewer->isVisible(), key.key);
        // Closed at the end so that the next key starts from the same state.
        gallery->close();
    }
    QVERIFY(QDir(folder).exists());
}

void WindowMenusTest::recordingFolderIsChosenAndRemembered() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    const QString folder = scratch_->filePath(QStringLiteral("recordings"));
    QVERIFY(QDir().mkpath(folder));
    action("recordingFolder")->trigger();  // cancelled: still the working directory
    // An unset folder is an empty string, which means the working directory. The dialog opens
    // there, but cancelling must not turn it into a chosen folder.
    QCOMPARE(asked_.back(), std::make_pair(Question::kRecordingFolder, QDir::currentPath()));
    QCOMPARE(window_->recordingFolder(), QString());
    answers_[Question::kRecordingFolder] = {folder};
    action("recordingFolder")->trigger();
    QCOMPARE(window_->recordingFolder(), folder);

    // Save video writes there, and the pointer on the label shows the whole path.
    QTest::mouseClick(control<QPushButton>(kSaveVideoButtonId), Qt::LeftButton);
    QVERIFY(receiver_->recorder().recordingOn());
    // The file has to be there as soon as recording starts, and its name is not fixed, so it is
    // found by its ending.
    const QStringList written = QDir(folder).entryList({QStringLiteral("*.tv")}, QDir::Files);
    QCOMPARE(written.size(), 1);
    auto* label = control<QLabel>(kStatusLabelId);
    QCOMPARE(label->toolTip(), QDir(folder).filePath(written.first()));
    // The label shows the file without its folder, which could be too long for it; the tool tip
    // has the full path.
    QVERIFY(!label->text().contains(folder));
    window_->close();

    // The next start writes there too, unless the command line says otherwise for its run.
    QCOMPARE(loadSettings(settingsPath_).settings.recordingFolder, folder);
    makeWindow();
    window_->applySettings(loadSettings(settingsPath_).settings);
    QCOMPARE(window_->recordingFolder(), folder);
    // Plays a start with a recording directory on the command line, through the same setUpWindow
    // the program uses.
    WindowOptions options;
    options.recordDirectory = scratch_->filePath(QStringLiteral("once"));
    WindowStart start;
    start.settingsPath = settingsPath_;
    // The stored settings travel beside the options, so the window knows what to write back in
    // place of a value that was given for this run.
    start.remembered = loadSettings(settingsPath_).settings;
    // Marks the folder as given for this run. The window uses it, but closing must write the
    // remembered one.
    start.overrides.recordingFolder = true;
    setUpWindow(*window_, options, start);
    QCOMPARE(window_->recordingFolder(), options.recordDirectory);
    window_->show();
    window_->close();
    // Still the chosen folder and not "once", although recordings of this run would have gone
    // there.
    QCOMPARE(loadSettings(settingsPath_).settings.recordingFolder, folder);
}

void WindowMenusTest::firstStartIsTheDesignedStart() {
    // A window that applied the defaults against one that was only made: same controls, same
    // receiver settings, bit for bit.
    Receiver plain;
    const ReceptionSettings& fresh = plain.settings();
    window_->applySettings(loadSettings(settingsPath_).settings);
    const ReceptionSettings& state = receiver_->settings();
    // Plain equality inside QVERIFY, because QCOMPARE allows floating-point values a small
    // tolerance and would let a rounding difference through.
    QVERIFY(state.clockCorrection == fresh.clockCorrection);
    QVERIFY(state.carrierPhaseStep == fresh.carrierPhaseStep);
    QVERIFY(state.colourSaturation == fresh.colourSaturation);
    QCOMPARE(state.equaliserOn, fresh.equaliserOn);
    QCOMPARE(state.colourOn, fresh.colourOn);
    QCOMPARE(state.correlatorOn, fresh.correlatorOn);
    QCOMPARE(state.videoPolarity, fresh.videoPolarity);
    QVERIFY(!receiver_->handsFree().settings().any());
    // The labels are computed from the slider positions, so they show that the default positions
    // mean no correction and a carrier of 1500 Hz.
    QCOMPARE(control<QLabel>(kClockErrorLabelId)->text(), QStringLiteral("Clock error 0.000%"));
    QCOMPARE(control<QLabel>(kCarrierTuneLabelId)->text(), QStringLiteral("Carrier tune 1500Hz"));
    QCOMPARE(control<QLabel>(kSaturationLabelId)->text(),
             QStringLiteral("Colour saturation  100%"));
    QVERIFY(control<QCheckBox>(kNegativeModulationId)->isChecked());
    QVERIFY(!action("saveEveryFrame")->isChecked());
}

void WindowMenusTest::settingsAreWrittenOnCloseAndReadBack() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // A named device, since the default input is stored as an empty name and would not show
    // whether it was written.
    QVERIFY(window_->switchInput({InputChoice::Kind::kDevice, QStringLiteral("second.monitor")})
                .isEmpty());
    // As the user does it: keys on sliders, clicks on toggles, the menu for the rest.
    auto* clock = control<QSlider>(kClockErrorSliderId);
    // One page moves the slider from 2000 to 2800. The label at the end shows what that means: 800
    // steps are -0.200%, so upwards is negative.
    QTest::keyClick(clock, Qt::Key_PageUp);
    auto* carrier = control<QSlider>(kCarrierTuneSliderId);
    QTest::keyClick(carrier, Qt::Key_Left);
    auto* saturation = control<QSlider>(kSaturationSliderId);
    QTest::keyClick(saturation, Qt::Key_PageDown);
    // One is switched on and the other off, both away from their start values. A setting left
    // unsaved would come back as the default and fail the comparison.
    for (const char* name : {kEqualiserButtonId, kCorrelatorOffButtonId}) {
        QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton);
    }
    // The box starts checked, so this click clears it and the polarity read back below is -1.
    QTest::mouseClick(control<QCheckBox>(kNegativeModulationId), Qt::LeftButton);
    action("auto")->trigger();
    const QString folder = scratch_->filePath(QStringLiteral("mine"));
    answers_[Question::kPictureFolder] = {folder};
    action("pictureFolder")->trigger();
    action("saveEveryFrame")->trigger();
    // The position is remembered too, so it is moved away from where the window would open.
    window_->move(37, 41);
    // Taken before closing, as what the file must hold. The exact positions are checked as well,
    // so that a key without effect cannot pass unnoticed.
    const WindowSettings expected = window_->currentSettings();
    QCOMPARE(expected.clockErrorPosition, 2800);
    QCOMPARE(expected.carrierTunePosition, 9);
    QCOMPARE(expected.saturationPosition, 8);
    QVERIFY(window_->close());

    const LoadedSettings loaded = loadSettings(settingsPath_);
    QVERIFY2(loaded.problem.isEmpty(), qPrintable(loaded.problem));
    QCOMPARE(loaded.settings.inputDevice, QStringLiteral("second.monitor"));
    QCOMPARE(loaded.settings.pictureFolder, folder);
    QVERIFY(loaded.settings == expected);

    // A second window given what was read shows and sets all of it again.
    const ReceptionSettings first = receiver_->settings();
    makeWindow();
    window_->applySettings(loaded.settings);
    // The device is the caller's to switch; everything else is the window's own.
    WindowSettings shown = window_->currentSettings();
    QCOMPARE(shown.inputDevice, QString());
    shown.inputDevice = expected.inputDevice;
    QVERIFY(shown == expected);
    const ReceptionSettings& state = receiver_->settings();
    QVERIFY(state.clockCorrection == first.clockCorrection);
    QVERIFY(state.carrierPhaseStep == first.carrierPhaseStep);
    QCOMPARE(state.colourSaturation, first.colourSaturation);
    QCOMPARE(state.equaliserOn, true);
    QCOMPARE(state.correlatorOn, false);
    QCOMPARE(state.videoPolarity, -1);
    QCOMPARE(state.colourOn, 1);
    QVERIFY(receiver_->handsFree().settings().any());
    QCOMPARE(control<QLabel>(kClockErrorLabelId)->text(), QStringLiteral("Clock error -0.200%"));
}

void WindowMenusTest::commandLineChoicesAreNotRemembered() {
    WindowSettings remembered;
    remembered.inputDevice = QStringLiteral("first.monitor");
    remembered.pictureFolder = scratch_->filePath(QStringLiteral("remembered"));
    // Written directly, without a window, so the file holds just the device and the folder besides
    // the defaults.
    QVERIFY(saveSettings(settingsPath_, remembered).isEmpty());
    makeWindow();
    window_->applySettings(remembered);
    // --demo --auto --png-dir elsewhere, for this run only.
    window_->setHandsFree(true);
    window_->setPictureFolder(scratch_->filePath(QStringLiteral("this-run")));
    window_->setSaveEveryFrame(true);
    // Called again after makeWindow's call, now with the three values marked as given for this
    // run. For these, closing writes what is in the second argument and not the window's state.
    window_->rememberSettingsIn(settingsPath_, remembered, {true, true, true});
    // Switched by code, as at a start with --demo. A choice from the menu would count as the
    // user's own, as the second half shows.
    QVERIFY(window_->switchInput({InputChoice::Kind::kDemo, {}}).isEmpty());
    window_->show();
    QVERIFY(window_->close());
    LoadedSettings loaded = loadSettings(settingsPath_);
    QCOMPARE(loaded.settings.inputDevice, remembered.inputDevice);
    QCOMPARE(loaded.settings.pictureFolder, remembered.pictureFolder);
    // Both were on in the window, so off in the file means the remembered values were written.
    QVERIFY(!loaded.settings.saveEveryFrame);
    QVERIFY(!loaded.settings.handsFree);

    // What the user changes in the window during such a run is remembered after all.
    makeWindow();
    window_->rememberSettingsIn(settingsPath_, remembered, {true, true, true});
    QVERIFY(window_->switchInput({InputChoice::Kind::kDemo, {}}).isEmpty());
    // The same marks are set, but now the input and the hands-free mode are changed through the
    // menu. That lifts the mark for these two, and closing stores the new values.
    inputEntries()[3]->trigger();
    action("auto")->trigger();
    window_->show();
    QVERIFY(window_->close());
    loaded = loadSettings(settingsPath_);
    QCOMPARE(loaded.settings.inputDevice, QStringLiteral("second.monitor"));
    QVERIFY(loaded.settings.handsFree);
}

void WindowMenusTest::restoreDefaultsReturnsToTheFirstStart() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(window_->switchInput({InputChoice::Kind::kDevice, QStringLiteral("first.monitor")})
                .isEmpty());
    // The far ends of the sliders, along with the colour, the mode and the position, so that the
    // restore has a difference to undo in each.
    QTest::keyClick(control<QSlider>(kClockErrorSliderId), Qt::Key_End);
    QTest::keyClick(control<QSlider>(kCarrierTuneSliderId), Qt::Key_Home);
    QTest::mouseClick(control<QPushButton>(kColourOffButtonId), Qt::LeftButton);
    action("auto")->trigger();
    action("saveEveryFrame")->trigger();
    window_->move(3, 4);
    // Puts a file in place, so that its removal by the restore can be seen.
    QVERIFY(saveSettings(settingsPath_, window_->currentSettings()).isEmpty());

    // Asked first; a no changes nothing.
    const WindowSettings before = window_->currentSettings();
    // No answer is queued, which counts as a no. The comparison covers all settings, and the file
    // must still be there.
    action("restoreDefaults")->trigger();
    QCOMPARE(asked_.back().first, Question::kRestoreDefaults);
    QVERIFY(window_->currentSettings() == before);
    QVERIFY(QFileInfo::exists(settingsPath_));
    // Any text would do for other questions; for this one "yes" is the agreement.
    answers_[Question::kRestoreDefaults] = {QStringLiteral("yes")};
    action("restoreDefaults")->trigger();
    WindowSettings restored = window_->currentSettings();
    // Back in the middle of the screen, as at the first start.
    const QRect screen = window_->screen()->availableGeometry();
    QCOMPARE(
        QRect(window_->area()->mapToGlobal(QPoint(0, 0)), QSize(580, 520)).center(),
        QRect(screen.topLeft() + QPoint((screen.width() - 580) / 2, (screen.height() - 520) / 2),
              QSize(580, 520))
            .center());
    // The defaults hold no position, while an open window reports one. With it removed, the rest
    // can be compared with WindowSettings{} in one go.
    restored.windowPosition.reset();
    QVERIFY(restored == WindowSettings{});
    QCOMPARE(window_->input(), InputChoice{});
    // The file is removed rather than filled with defaults.
    QVERIFY(!QFileInfo::exists(settingsPath_));
    // A second receiver again supplies the built-in values, so the test does not repeat them.
    Receiver plain;
    QVERIFY(receiver_->settings().clockCorrection == plain.settings().clockCorrection);
    QVERIFY(receiver_->settings().carrierPhaseStep == plain.settings().carrierPhaseStep);
    QCOMPARE(receiver_->settings().colourOn, 1);
    QVERIFY(!receiver_->handsFree().settings().any());
    QCOMPARE(control<QLabel>(kCarrierTuneLabelId)->text(), QStringLiteral("Carrier tune 1500Hz"));

    // Closing with nothing changed since writes nothing, so the next start is a first start;
    // a change made after the restore is remembered as usual.
    window_->close();
    QVERIFY(!QFileInfo::exists(settingsPath_));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // Closing only hid the window, so it could be shown again. This one key press makes the
    // settings differ from the restored ones, and closing must write a file.
    QTest::keyClick(control<QSlider>(kCarrierTuneSliderId), Qt::Key_Home);
    window_->close();
    QVERIFY(QFileInfo::exists(settingsPath_));
}

// The expected text is the full message, so each row also fixes which key is named as the culprit.
// All rows must lead to the same defaults.
void WindowMenusTest::damagedSettingsGiveTheDefaults_data() {
    QTest::addColumn<QByteArray>("content");  // empty: the path is a folder
    QTest::addColumn<QString>("problem");
    QByteArray noise;
    // A fixed pattern, so a failure can be repeated: 11, 84, 157 and so on. As 73 is odd, the
    // first 256 bytes take each value once, zero included, and 300 bytes cover them all.
    for (int i = 0; i < 300; ++i) {
        noise.append(static_cast<char>((i * 73 + 11) % 256));
    }
    QTest::newRow("binary noise") << noise << QStringLiteral("not a settings file");
    QTest::newRow("a folder") << QByteArray() << QStringLiteral("not a file");
    // The clock value is usable and the carrier value is not. Since the result must equal the
    // defaults, the good value is given up together with the bad one.
    QTest::newRow("slider out of range")
        << QByteArray("[sliders]\nclockError=2600\ncarrierTune=99\n")
        << QStringLiteral("sliders/carrierTune has an unusable value");
    QTest::newRow("not a number") << QByteArray("[sliders]\nsaturation=lots\n")
                                  << QStringLiteral("sliders/saturation has an unusable value");
    QTest::newRow("not a switch") << QByteArray("[toggles]\nauto=maybe\n")
                                  << QStringLiteral("toggles/auto has an unusable value");
    QTest::newRow("not a position") << QByteArray("[window]\nposition=left\n")
                                    << QStringLiteral("window/position has an unusable value");
    // The dial is missing altogether, so the message quotes an empty text. The other fields are
    // valid and cannot be the cause.
    QTest::newRow("a radio without a dial")
        << QByteArray("[radio]\nkind=rtl_tcp\ndevice=127.0.0.1:1234\nmode=usb\n")
        << QStringLiteral(
               "radio: the dial frequency must be in Hz, kHz or MHz (\"14230 kHz\"), "
               "not \"\"");
    // The device value itself holds an equals sign. It has to be read whole, so that the unknown
    // mode is the one thing to complain about.
    QTest::newRow("a radio in an unknown mode")
        << QByteArray("[radio]\nkind=sdr\ndevice=driver=rtlsdr\ndial=7040 kHz\nmode=fm\n")
        << QStringLiteral("radio: the mode must be usb, lsb or am, not \"fm\"");
}

void WindowMenusTest::damagedSettingsGiveTheDefaults() {
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    // The folders above the file do not exist after init, and opening a file for writing would not
    // create them.
    QVERIFY(QDir().mkpath(QFileInfo(settingsPath_).absolutePath()));
    if (content.isEmpty()) {
        // Puts a folder where the file should be, which exists but cannot be read as one.
        QVERIFY(QDir().mkpath(settingsPath_));
    } else {
        QFile file(settingsPath_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const LoadedSettings loaded = loadSettings(settingsPath_);
    QCOMPARE(loaded.problem, problem);
    QVERIFY(loaded.settings == WindowSettings{});
    // And a window given them starts as at its first start.
    window_->applySettings(loaded.settings);
    // Position 2000 is a clock error of 0.000% and position 10 a carrier of 1500 Hz, the values of
    // an undamaged first start.
    QCOMPARE(control<QSlider>(kClockErrorSliderId)->value(), 2000);
    QCOMPARE(control<QSlider>(kCarrierTuneSliderId)->value(), 10);
}

void WindowMenusTest::sourceListingIsParsed() {
    // The text has traps for a careless reader: "Monitor of Sink: n/a" does not make a monitor,
    // and the last Name line is a property, set two tabs deep, which must not replace the source's
    // name.
    const QString listing = QStringLiteral(
        "Source #0\n\tState: SUSPENDED\n\tName: first.monitor\n\tDescription: Monitor of "
        "First\n\tDriver: module-null-sink.c\n\tMonitor of Sink: first\n\tProperties:\n\t\t"
        "device.description = \"Monitor of First\"\n"
        "Source #1\n\tState: RUNNING\n\tName: alsa_input.usb\n\tDescription: USB Audio "
        "CODEC\n\tMonitor of Sink: n/a\n\tProperties:\n\t\tName: not.this\n");
    // The second argument is the name of the default source, and the entry with that name gets the
    // last flag.
    const QList<CaptureDevice> devices = parseSourceList(listing, QStringLiteral("alsa_input.usb"));
    const QList<CaptureDevice> expected = {
        {QStringLiteral("first.monitor"), QStringLiteral("Monitor of First"), true, false},
        {QStringLiteral("alsa_input.usb"), QStringLiteral("USB Audio CODEC"), false, true}};
    QCOMPARE(devices, expected);
    // A device can also be found by its description. The result points into the list, so the list
    // has to live as long as the pointer is used; null means not found.
    QVERIFY(findCaptureDevice(devices, QStringLiteral("USB Audio CODEC")) == &devices[1]);
    QVERIFY(findCaptureDevice(devices, QStringLiteral("gone")) == nullptr);
    QVERIFY(parseSourceList(QString(), QString()).isEmpty());
}

void WindowMenusTest::commandLineOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outcome");  // the error, or what the options say
    // Puts the program's name in front, since the parser expects the arguments as main gets them
    // and skips the first.
    const auto row = [](const char* name, QStringList arguments, const QString& outcome) {
        arguments.prepend(QStringLiteral("tarnview"));
        QTest::newRow(name) << arguments << outcome;
    };
    // The commit appears in brackets only when the build has one, so the expected text is put
    // together the same way.
    const QString version =
        QStringLiteral("tarnview ") + QLatin1String(kVersion) +
        (std::string_view(kCommit).empty() ? QString()
                                           : QStringLiteral(" (%1)").arg(QLatin1String(kCommit)));
    row("version", {QStringLiteral("--version")}, QStringLiteral("version: ") + version);
    row("png-dir", {QStringLiteral("--png-dir"), QStringLiteral("/tmp/p")},
        QStringLiteral("png /tmp/p, device "));
    // An option with an equals sign and nothing behind it does have a value, an empty one, and
    // that must be refused rather than taken as the current folder.
    row("png-dir empty", {QStringLiteral("--png-dir=")},
        QStringLiteral("error: --png-dir needs a directory name."));
    // The port may stand alone, and the rate is 8000 when none is given.
    row("udp", {QStringLiteral("--udp"), QStringLiteral("7355")},
        QStringLiteral("udp 7355 at 8000"));
    row("udp with rate", {QStringLiteral("--udp=[::1]:7355"), QStringLiteral("--rate=48000")},
        QStringLiteral("udp [::1]:7355 at 48000"));
    // A port has 16 bits, so 65535 is the highest and 70000 must not be cut down to fit.
    row("udp bad port", {QStringLiteral("--udp"), QStringLiteral("70000")},
        QStringLiteral("error: --udp 70000: '70000': the port must be a number from 0 to 65535"));
    // A word converts to 0, which the range check then refuses. The message shows both the typed
    // text and the 0.
    row("udp bad rate", {QStringLiteral("--udp=7355"), QStringLiteral("--rate=fast")},
        QStringLiteral("error: --rate fast: unsupported sample rate 0 Hz (supported: 5000 to "
                       "768000 Hz)"));
    row("udp rate alone", {QStringLiteral("--rate=48000")},
        QStringLiteral("error: --rate goes with --udp."));
    row("two inputs", {QStringLiteral("--udp=7355"), QStringLiteral("--demo")},
        QStringLiteral("error: Choose one of --device, --input, --demo, --udp, --rtl-tcp and "
                       "--sdr."));
    // "14.23M" is 14230.000 kHz. All radio options but the antenna are set here, each away from
    // its default, so a value landing in the wrong field would show.
    row("rtl_tcp",
        {QStringLiteral("--rtl-tcp=sdr.local:1234"), QStringLiteral("--frequency=14.23M"),
         QStringLiteral("--mode=lsb"), QStringLiteral("--gain=29.7"), QStringLiteral("--ppm=-3"),
         QStringLiteral("--direct-sampling=2")},
        QStringLiteral("radio rtl_tcp sdr.local:1234 at 14230.000 kHz LSB, gain 29.7 dB, -3 ppm, "
                       "direct sampling 2"));
    // Only the first equals sign ends the option's name; the rest belongs to the device. A
    // frequency without a unit is in Hz, and the mode, gain, ppm and sampling fall back to USB,
    // auto, 0 and 0.
    row("sdr, automatic gain",
        {QStringLiteral("--sdr=driver=rtlsdr,serial=1"), QStringLiteral("--frequency=7040000"),
         QStringLiteral("--antenna=RX")},
        QStringLiteral("radio SoapySDR driver=rtlsdr,serial=1 at 7040.000 kHz USB, gain auto, 0 "
                       "ppm, direct sampling 0, antenna RX"));
    row("radio and udp", {QStringLiteral("--sdr=driver=rtlsdr"), QStringLiteral("--udp=7355")},
        QStringLiteral("error: Choose one of --device, --input, --demo, --udp, --rtl-tcp and "
                       "--sdr."));
    row("radio without a dial", {QStringLiteral("--sdr=driver=rtlsdr")},
        QStringLiteral("error: --sdr needs --frequency, the dial frequency."));
    row("radio in an unknown mode",
        {QStringLiteral("--rtl-tcp=127.0.0.1:1234"), QStringLiteral("--frequency=14230k"),
         QStringLiteral("--mode=fm")},
        QStringLiteral("error: --rtl-tcp: the mode must be usb, lsb or am, not \"fm\""));
    // A tuning option without a radio is an error and is not silently ignored.
    row("tuning without a radio", {QStringLiteral("--demo"), QStringLiteral("--gain=20")},
        QStringLiteral("error: --frequency, --mode, --gain, --ppm, --antenna and "
                       "--direct-sampling go with --rtl-tcp or --sdr."));
}

// Turns the parsed result back into one line of text, so a single column can state the outcome of
// any row. An error is looked at first, then the version text, and then the inputs.
void WindowMenusTest::commandLineOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, outcome);
    const ParsedOptions parsed = parseWindowOptions(arguments);
    QString shown;
    if (!parsed.error.isEmpty()) {
        shown = QStringLiteral("error: ") + parsed.error;
    } else if (!parsed.versionText.isEmpty()) {
        shown = QStringLiteral("version: ") + parsed.versionText;
    } else if (parsed.options.radio) {
        const RadioTuning& tuning = parsed.options.radio->radio;
        // The first arg() call fills %1 and %2 together, so a percent sign in the device text
        // cannot be taken for a placeholder. The next calls fill the lowest one left, %3 with the
        // ppm and then %4.
        shown = QStringLiteral("radio %1, gain %2, %3 ppm, direct sampling %4")
                    .arg(describeInput(*parsed.options.radio),
                         tuning.gainDb ? QStringLiteral("%1 dB").arg(*tuning.gainDb)
                                       : QStringLiteral("auto"))
                    .arg(tuning.ppm)
                    .arg(tuning.directSampling);
        // Added only when given, so rows without an antenna need not mention it.
        if (!tuning.antenna.isEmpty()) {
            shown += QStringLiteral(", antenna ") + tuning.antenna;
        }
        // The window starts from inputChoice, so the parsed options must also lead to the same
        // input there.
        QVERIFY(inputChoice(parsed.options) == *parsed.options.radio);
    } else if (!parsed.options.udp.isEmpty()) {
        shown = QStringLiteral("udp %1 at %2").arg(parsed.options.udp).arg(parsed.options.udpRate);
        QCOMPARE(
            inputChoice(parsed.options),
            (InputChoice{InputChoice::Kind::kUdp, parsed.options.udp, parsed.options.udpRate}));
    } else {
        // The remaining case prints the device even when it is empty, which is why the expected
        // text of that row ends in "device ".
        shown = QStringLiteral("png %1, device %2")
                    .arg(parsed.options.pngDirectory, parsed.options.device);
    }
    QCOMPARE(shown, outcome);
}

}  // namespace tarnview

// Makes the application object the widgets need and runs the slots. The .moc include below is
// required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tarnview::WindowMenusTest)
#include "window_menus_test.moc"
