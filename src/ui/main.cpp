// SPDX-License-Identifier: GPL-3.0-or-later
// tarnview: the desktop receiver. Builds the window, starts the audio, waits a second while the
// first buffers fill, then shows the window until it is closed.
#include <unistd.h>
#include <QApplication>
#include <QFont>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/receiver.h"
#include "qt_capture/device_capture.h"
#include "sources/input_choice.h"
#include "storage/interruption.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/options.h"
#include "ui/window_start.h"

namespace {

constexpr unsigned long kStartPauseMilliseconds = 1000;
constexpr int kInterruptionCheckMilliseconds = 100;
constexpr int kStartFailureStatus = 2;

// Qt's own messages: shown with --verbose, otherwise dropped, except that a fatal one (no
// display to connect to, no usable platform) ends the program with one line of ours and the
// first thing Qt said about it, instead of pages of text and an abort.
bool verboseMessages = false;
QString firstProblem;

void handleQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (verboseMessages) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    if (type != QtDebugMsg && type != QtInfoMsg && firstProblem.isEmpty()) {
        firstProblem = message.section(u'\n', 0, 0);
    }
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "tarnview: cannot start the window system (%s)\n",
                     firstProblem.toLocal8Bit().constData());
        ::_exit(kStartFailureStatus);
    }
}

bool hasArgument(int argc, char* argv[], std::string_view wanted) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == wanted) {
            return true;
        }
    }
    return false;
}

// False when the text did not all get out (a full disk, a closed pipe).
bool printLines(std::FILE* stream, const QString& text) {
    {
        QTextStream out(stream);
        out << text;
        if (!text.endsWith(u'\n')) {
            out << '\n';
        }
    }
    return std::fflush(stream) == 0 && std::ferror(stream) == 0;
}

// --help and --list-devices are answers on standard output: one that was lost is a failure.
int answer(const QString& text) {
    if (printLines(stdout, text)) {
        return 0;
    }
    std::fprintf(stderr, "tarnview: standard output: write failed (%s)\n", std::strerror(errno));
    return kStartFailureStatus;
}

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Answers that need no window: they still work on a machine without a display.
bool asksForTextOnly(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h" || argument == "-?" ||
            argument == "--help-all" || argument == "--list-devices" || argument == "--version") {
            return true;
        }
    }
    return false;
}

// An interrupted program says so and ends with 128 + the signal, whatever else happened.
int endStatus(int status) {
    if (!tarnview::interruptionRequested()) {
        return status;
    }
    printLines(stderr,
               QStringLiteral("tarnview: ") + QString::fromLatin1(tarnview::interruptionText()));
    return tarnview::interruptedExitStatus();
}

// Signals, Qt's messages and the platform, set before the application exists; the exit status
// when there is no display to show the window on.
std::optional<int> prepareProcess(int argc, char* argv[]) {
    // Past a file-size limit the default is death by signal, losing the window and the open
    // recording; ignored, the write fails with EFBIG and the recording label reports it.
    std::signal(SIGXFSZ, SIG_IGN);
    tarnview::installInterruptionHandlers();
    verboseMessages = hasArgument(argc, argv, "--verbose");
    qInstallMessageHandler(handleQtMessage);
    // Text answers never need the display, even when one is named but cannot be reached.
    if (asksForTextOnly(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (!hasDisplay()) {
        std::fputs(
            "tarnview: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
            "unset); tarnview-cli decodes without one\n",
            stderr);
        return kStartFailureStatus;
    }
    return std::nullopt;
}

// The answers that need no window (--help, --version, --list-devices) and a command line that
// cannot be used; nothing when the window is to be built.
std::optional<int> answerWithoutWindow(const tarnview::ParsedOptions& parsed) {
    if (!parsed.helpText.isEmpty()) {
        return answer(parsed.helpText);
    }
    if (!parsed.versionText.isEmpty()) {
        return answer(parsed.versionText);
    }
    if (!parsed.error.isEmpty()) {
        printLines(stderr, QStringLiteral("tarnview: ") + parsed.error);
        return kStartFailureStatus;
    }
    if (parsed.options.listDevices) {
        // The menu's list, monitors of outputs included: "name<TAB>description", the default
        // marked; --device takes either.
        const tarnview::ServerSources sources = tarnview::captureSources();
        QStringList devices;
        for (const tarnview::CaptureDevice& device : sources.devices) {
            devices.append(device.name + u'\t' + device.description +
                           (device.isDefault ? QStringLiteral(" (default)") : QString()));
        }
        // An empty list from a server that was never asked would hide why.
        if (devices.isEmpty() && !sources.problem.isEmpty()) {
            printLines(stderr, QStringLiteral("tarnview: ") + sources.problem);
            return kStartFailureStatus;
        }
        return answer(devices.isEmpty() ? QStringLiteral("No audio input devices found.")
                                        : devices.join(u'\n'));
    }
    return std::nullopt;
}

// Starts the input, shows the window once the first buffers have filled, and runs until the
// window closes, the input fails or a signal arrives. Returns the exit status.
int run(tarnview::MainWindow& window, std::unique_ptr<tarnview::SampleSource> source,
        const tarnview::InputChoice& input) {
    // A signal closes the window as its close button would, which closes the recording on
    // whole records; exit() also ends an error box's loop. Running from here on, it reaches
    // every box the program can show.
    QTimer interruptionCheck;
    QObject::connect(&interruptionCheck, &QTimer::timeout, &window, [&window] {
        if (tarnview::interruptionRequested()) {
            window.close();
            QApplication::exit(tarnview::interruptedExitStatus());
        }
    });
    interruptionCheck.start(kInterruptionCheckMilliseconds);
    bool failed = false;
    QObject::connect(&window, &tarnview::MainWindow::inputFailed, &window,
                     [&window, &failed](const QString& text) {
                         if (failed) {
                             return;
                         }
                         failed = true;
                         printLines(stderr, QStringLiteral("tarnview: ") + text);
                         tarnview::showErrorBox(text);
                         window.close();
                     });

    const QString startError = window.useSource(std::move(source), input);
    if (!startError.isEmpty()) {
        printLines(stderr, QStringLiteral("tarnview: ") + startError);
        tarnview::showErrorBox(startError);
        window.close();
        QThread::msleep(kStartPauseMilliseconds);
        return endStatus(1);
    }
    // The device has been running since start(); what it captured meanwhile drains in order
    // as soon as the event loop runs.
    QThread::msleep(kStartPauseMilliseconds);
    if (!tarnview::interruptionRequested()) {
        window.show();
    }
    const int status = tarnview::interruptionRequested() ? 0 : QApplication::exec();
    return endStatus(failed ? 1 : status);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = prepareProcess(argc, argv)) {
        return *status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnview"));
    QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 8));

    const tarnview::ParsedOptions parsed = tarnview::parseWindowOptions(QApplication::arguments());
    if (const std::optional<int> status = answerWithoutWindow(parsed)) {
        return *status;
    }
    const tarnview::WindowOptions& options = parsed.options;
    // What the command line names is checked before anything is shown: a mistake there is a
    // line on stderr, not a box to click away.
    if (const QString problem = tarnview::checkWindowOptions(options); !problem.isEmpty()) {
        printLines(stderr, QStringLiteral("tarnview: ") + problem);
        return kStartFailureStatus;
    }
    const tarnview::WindowStart start = tarnview::loadWindowStart(options);
    tarnview::SourceChoice choice = tarnview::makeWindowSource(start.input);
    if (!choice.source) {
        printLines(stderr, QStringLiteral("tarnview: ") + choice.error);
        return kStartFailureStatus;
    }

    auto receiver = std::make_unique<tarnview::Receiver>();
    tarnview::MainWindow window(*receiver);
    tarnview::setUpWindow(window, options, start);
    return run(window, std::move(choice.source), start.input);
}
