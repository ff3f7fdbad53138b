// tarnview: the desktop receiver. Builds the window, starts the audio, waits a second while the
// first buffers fill, then shows the window until it is closed.
#include <QApplication>
#include <QFont>
#include <QTextStream>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string_view>

#include "engine/receiver.h"
#include "input/capture/audio_capture.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/options.h"
#include "ui/sources.h"

namespace {

constexpr unsigned long kStartPauseMilliseconds = 1000;

void printLines(std::FILE* stream, const QString& text) {
    QTextStream out(stream);
    out << text;
    if (!text.endsWith(u'\n')) {
        out << '\n';
    }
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
            argument == "--help-all" || argument == "--list-devices") {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Past a file-size limit the default is death by signal, losing the window and the open
    // recording; ignored, the write fails with EFBIG and the recording label reports it.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!hasDisplay()) {
        if (!asksForTextOnly(argc, argv)) {
            std::fputs(
                "tarnview: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                "unset); tarnview-cli decodes without one\n",
                stderr);
            return 2;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnview"));
    QApplication::setFont(QFont(QStringLiteral("Liberation Sans"), 8));

    const tarnview::ParsedOptions parsed = tarnview::parseWindowOptions(QApplication::arguments());
    if (!parsed.helpText.isEmpty()) {
        printLines(stdout, parsed.helpText);
        return 0;
    }
    if (!parsed.error.isEmpty()) {
        printLines(stderr, QStringLiteral("tarnview: ") + parsed.error);
        return 2;
    }
    const tarnview::WindowOptions& options = parsed.options;
    if (options.listDevices) {
        const QStringList devices = tarnview::AudioCapture::inputDeviceList();
        printLines(stdout, devices.isEmpty() ? QStringLiteral("No audio input devices found.")
                                             : devices.join(u'\n'));
        return 0;
    }

    auto receiver = std::make_unique<tarnview::Receiver>();
    if (!options.recordDirectory.isEmpty()) {
        receiver->recorder().setDirectory(options.recordDirectory.toStdString());
    }
    tarnview::MainWindow window(*receiver);
    window.setHandsFree(options.handsFree);

    tarnview::SourceChoice choice = tarnview::makeSampleSource(options);
    if (!choice.source) {
        printLines(stderr, QStringLiteral("tarnview: ") + choice.error);
        tarnview::showErrorBox(choice.error);
        return 1;
    }
    tarnview::SampleSource& source = *choice.source;
    window.listenTo(source);
    bool failed = false;
    QObject::connect(&source, &tarnview::SampleSource::failed, &window,
                     [&window, &failed](const QString& text) {
                         if (failed) {
                             return;
                         }
                         failed = true;
                         printLines(stderr, QStringLiteral("tarnview: ") + text);
                         tarnview::showErrorBox(text);
                         window.close();
                     });

    if (!source.start()) {
        printLines(stderr, QStringLiteral("tarnview: ") + source.errorText());
        tarnview::showErrorBox(source.errorText());
        window.close();
        QThread::msleep(kStartPauseMilliseconds);
        return 1;
    }
    // The device has been running since start(); what it captured meanwhile drains in order
    // as soon as the event loop runs.
    QThread::msleep(kStartPauseMilliseconds);
    window.centreOnScreen();
    window.show();
    const int status = QApplication::exec();
    return failed ? 1 : status;
}
