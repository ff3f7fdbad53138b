// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/options.h"

#include <unistd.h>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "audio_files/raw_rate_converter.h"
#include "qt_capture/device_capture.h"
#include "sources/udp_source.h"
#include "ui/radio_answer.h"

#include "version.h"

namespace tarnview {
namespace {

// Empty when the folder exists and can be written to.
QString folderProblem(const char* option, const QString& path) {
    // QFileInfo follows symbolic links, so a link to a folder passes as a folder, while a link
    // whose target is gone counts as missing.
    const QFileInfo folder(path);
    if (!folder.exists()) {
        return QStringLiteral("%1 %2: no such directory").arg(QLatin1String(option), path);
    }
    if (!folder.isDir()) {
        return QStringLiteral("%1 %2: not a directory").arg(QLatin1String(option), path);
    }
    // Creating a file in a directory takes both write and search permission, hence the two flags
    // together. encodeName turns the path into the bytes the file system calls expect.
    if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0) {
        return QStringLiteral("%1 %2: cannot write there (%3)")
            .arg(QLatin1String(option), path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

// One command-line option as parseWindowOptions registers it, with the name written without its
// dashes. A non-empty value text such as NAME makes the parser demand a value after the option; an
// empty one makes it a plain flag.
struct OptionRow {
    const char* name;
    const char* help;
    const char* value;  // empty for a switch
};

// In the order --help lists them. --verbose is read before the application exists, so that
// Qt's start-up messages obey it too; --version is ours, not Qt's, for the commit it names.
constexpr OptionRow kOptionRows[] = {
    {"version", "Print the version and exit.", ""},
    {"list-devices", "Print the audio input devices and exit.", ""},
    {"device", "Capture from the input device with this name or id instead of the default input.",
     "NAME"},
    {"input", "Play an audio file through the receiver at real-time pace instead of capturing.",
     "FILE"},
    {"demo", "Receive a built-in transmission of a test picture instead of capturing.", ""},
    {"udp",
     "Receive raw signed 16-bit little-endian mono samples in UDP datagrams on [HOST:]PORT (host "
     "127.0.0.1 unless given) instead of capturing.",
     "[HOST:]PORT"},
    {"rate",
     "The sample rate of the --udp sender, in Hz (default 8000), as tarnview-cli receive takes "
     "it.",
     "HZ"},
    {"rtl-tcp", "Receive from the rtl_tcp server at HOST:PORT, tuned by --frequency and --mode.",
     "HOST:PORT"},
    {"sdr",
     "Receive from the SoapySDR device these arguments name (driver=rtlsdr), tuned by "
     "--frequency and --mode.",
     "ARGS"},
    {"frequency", "The radio's dial frequency: 14230000, 14230k or 14.23M.", "HZ"},
    {"mode", "The radio's mode: usb (default), lsb or am.", "MODE"},
    {"gain", "The radio's gain in dB, or auto (default).", "DB"},
    {"ppm", "The radio's crystal error in ppm.", "PPM"},
    {"antenna", "The SoapySDR device's antenna input.", "NAME"},
    {"direct-sampling",
     "rtl_tcp direct sampling for short wave: 0 off (default), 1 the I branch, 2 the Q branch.",
     "N"},
    {"record-dir", "Write recordings into DIR instead of the current directory.", "DIR"},
    {"png-dir",
     "Save every completed frame as a PNG picture in DIR (the \"Save every frame as PNG\" menu "
     "entry with that folder).",
     "DIR"},
    {"auto",
     "Start hands-free: find the carrier, follow the sender's clock and align the frame (the "
     "\"Auto\" check box).",
     ""},
    {"verbose", "Also print the messages of the window system and sound libraries.", ""},
};

// The options that exclude one another; readOptions counts how many were given. A new source has
// to be added here as well as to kOptionRows, or it could be combined with another unnoticed.
constexpr const char* kSourceOptions[] = {"device", "input", "demo", "udp", "rtl-tcp", "sdr"};
// Options that mean something only for a radio. readRadio refuses any of them when neither
// --rtl-tcp nor --sdr is given.
constexpr const char* kTuningOptions[] = {"frequency", "mode",    "gain",
                                          "ppm",       "antenna", "direct-sampling"};

// The name must be one from kOptionRows: for an unregistered name Qt prints a warning and answers
// false.
bool isSet(const QCommandLineParser& parser, const char* name) {
    return parser.isSet(QLatin1String(name));
}

// Empty when the option was not given, since no row registers a default. If an option is repeated,
// the last value counts.
QString value(const QCommandLineParser& parser, const char* name) {
    return parser.value(QLatin1String(name));
}

// Keeps "not given" apart from "given with an empty value", which value() alone would merge into
// the same empty string.
std::optional<QString> valueIfSet(const QCommandLineParser& parser, const char* name) {
    return isSet(parser, name) ? std::optional(value(parser, name)) : std::nullopt;
}

// The radio the options name, read by the rules every way of choosing a radio shares; empty
// when they name none. Called with one source at most.
QString readRadio(const QCommandLineParser& parser, WindowOptions& options) {
    const bool sdr = isSet(parser, "sdr");
    const bool radio = sdr || isSet(parser, "rtl-tcp");
    const bool tuned = std::ranges::any_of(
        kTuningOptions, [&parser](const char* name) { return isSet(parser, name); });
    // Tested before the early return below, so that --mode usb without a radio is an error and not
    // silently ignored.
    if (tuned && !radio) {
        return QStringLiteral(
            "--frequency, --mode, --gain, --ppm, --antenna and "
            "--direct-sampling go with --rtl-tcp or --sdr.");
    }
    if (!radio) {
        return {};
    }
    // Serves both as the parser's option name and as the name shown in the messages.
    const QString source = sdr ? QStringLiteral("sdr") : QStringLiteral("rtl-tcp");
    if (!isSet(parser, "frequency")) {
        return QStringLiteral("--%1 needs --frequency, the dial frequency.").arg(source);
    }
    // Only the mode gets its default here. A missing gain or antenna goes on as an empty string, a
    // missing ppm or direct-sampling as nullopt.
    const RadioTexts texts{parser.value(source),
                           value(parser, "frequency"),
                           isSet(parser, "mode") ? value(parser, "mode") : QStringLiteral("usb"),
                           value(parser, "gain"),
                           valueIfSet(parser, "ppm"),
                           value(parser, "antenna"),
                           valueIfSet(parser, "direct-sampling")};
    QString why;
    options.radio =
        readRadioTexts(sdr ? InputChoice::Kind::kSdr : InputChoice::Kind::kRtlTcp, texts, why);
    return options.radio ? QString() : QStringLiteral("--%1: %2").arg(source, why);
}

// --udp and its --rate; empty when both are fine or not given.
QString readUdp(const QCommandLineParser& parser, WindowOptions& options) {
    // Stays empty without --udp, which checkWindowOptions and inputChoice take to mean that UDP
    // was not chosen.
    options.udp = value(parser, "udp");
    // Starts true so that leaving out --rate, which keeps udpRate at its initial value, does not
    // count as a bad number.
    bool rateOk = true;
    if (isSet(parser, "rate")) {
        // toInt accepts whole numbers only: 8k or a value too large for an int gives 0 and clears
        // rateOk.
        options.udpRate = value(parser, "rate").toInt(&rateOk);
    }
    QString udpError;
    if (isSet(parser, "udp") && !parseUdpEndpoint(options.udp, &udpError)) {
        return QStringLiteral("--udp %1: %2").arg(options.udp, udpError);
    }
    // Comes before the check of the number, so --rate abc on its own is told about the missing
    // --udp first.
    if (isSet(parser, "rate") && !isSet(parser, "udp")) {
        return QStringLiteral("--rate goes with --udp.");
    }
    // Also runs when neither option was given, so the initial udpRate must itself satisfy
    // rawRateProblem; otherwise every start would end in a --rate message.
    if (!rateOk || !rawRateProblem(options.udpRate).empty()) {
        // Quotes the text as typed, not the parsed number. With 8k there is no number to explain,
        // so the reason is the one rawRateProblem gives for 0.
        return QStringLiteral("--rate %1: %2")
            .arg(value(parser, "rate"),
                 QString::fromStdString(rawRateProblem(rateOk ? options.udpRate : 0)));
    }
    return {};
}

// An option that names a device, file or folder, given with nothing after it.
QString emptyName(const QCommandLineParser& parser) {
    // Later code reads an empty string in these fields as "not given". Without this check,
    // --device "" would quietly become the default input and --png-dir "" would be dropped.
    const struct {
        const char* name;
        const char* needs;
    } named[] = {{"device", "a device name"},
                 {"input", "a file name"},
                 {"record-dir", "a directory name"},
                 {"png-dir", "a directory name"}};
    for (const auto& each : named) {
        if (isSet(parser, each.name) && value(parser, each.name).isEmpty()) {
            return QStringLiteral("--%1 needs %2.")
                .arg(QLatin1String(each.name), QLatin1String(each.needs));
        }
    }
    return {};
}

// Copies the plain values first and checks afterwards, so after an error the options may be only
// partly filled in. Look at result.error before using them.
void readOptions(const QCommandLineParser& parser, ParsedOptions& result) {
    WindowOptions& options = result.options;
    options.listDevices = isSet(parser, "list-devices");
    options.device = value(parser, "device");
    options.inputFile = value(parser, "input");
    options.demo = isSet(parser, "demo");
    options.recordDirectory = value(parser, "record-dir");
    options.handsFree = isSet(parser, "auto");
    options.pngDirectory = value(parser, "png-dir");
    // Counts options given, not values filled in: --demo with --device X makes 2 and is refused.
    // readRadio relies on this having run first.
    const auto sources = std::ranges::count_if(
        kSourceOptions, [&parser](const char* name) { return isSet(parser, name); });
    if (sources > 1) {
        result.error =
            QStringLiteral("Choose one of --device, --input, --demo, --udp, --rtl-tcp and --sdr.");
        return;
    }
    // Both functions share one signature, which lets them sit in one list. The first problem ends
    // the reading, so a radio error hides a UDP one.
    for (const auto& read : {readRadio, readUdp}) {
        result.error = read(parser, options);
        if (!result.error.isEmpty()) {
            return;
        }
    }
    // An empty result here is what marks the whole reading as successful.
    result.error = emptyName(parser);
}

}  // namespace

QString versionLine() {
    QString line = QStringLiteral("tarnview ") + QLatin1String(kVersion);
    // Looks at the characters, not the pointer. With version 1.0 and commit abc the line is
    // "tarnview 1.0 (abc)"; with an empty commit it ends after the version.
    if (!std::string_view(kCommit).empty()) {
        line += QStringLiteral(" (%1)").arg(QLatin1String(kCommit));
    }
    return line;
}

// Sorts the command line into one outcome: an error, a help text, a version text or filled
// options. Nothing is printed and the process is not ended here; that is left to the caller. The
// first argument is taken as the program's name and skipped.
ParsedOptions parseWindowOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Receives narrow-band television sent as audio and shows the picture."));
    const QCommandLineOption help = parser.addHelpOption();
    for (const OptionRow& row : kOptionRows) {
        parser.addOption(QCommandLineOption(QLatin1String(row.name), QString::fromUtf8(row.help),
                                            QLatin1String(row.value)));
    }
    ParsedOptions result;
    // parse() only reports failure, whereas process() would print and exit by itself. An unknown
    // option or a missing value wins even over --help.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
    } else if (parser.isSet(help)) {
        // Answered before readOptions, so --help together with --demo and --device X shows the
        // help and not the complaint about two sources.
        result.helpText = parser.helpText();
    } else if (parser.isSet(QStringLiteral("version"))) {
        result.versionText = versionLine();
    } else if (!parser.positionalArguments().isEmpty()) {
        // A bare file name is not taken as --input; the first such argument is named in the
        // message.
        result.error =
            QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
    } else {
        readOptions(parser, result);
    }
    return result;
}

// Tries the chosen options against the machine: folders, UDP port and sound devices. Returns the
// first problem found, or an empty string when there is none.
QString checkWindowOptions(const WindowOptions& options) {
    if (!options.recordDirectory.isEmpty()) {
        if (QString problem = folderProblem("--record-dir", options.recordDirectory);
            !problem.isEmpty()) {
            return problem;
        }
    }
    if (!options.pngDirectory.isEmpty()) {
        if (QString problem = folderProblem("--png-dir", options.pngDirectory);
            !problem.isEmpty()) {
            return problem;
        }
    }
    if (!options.udp.isEmpty()) {
        // Listened on once and let go: an unknown host or a port that is taken is a line here,
        // not a box over a window that has nothing to show.
        QString error;
        // An endpoint that does not parse is passed over, because readUdp has already refused it
        // with its own message.
        if (const std::optional<UdpEndpoint> endpoint = parseUdpEndpoint(options.udp, &error)) {
            UdpSource probe(*endpoint, options.udpRate);
            if (!probe.start()) {
                return probe.errorText();
            }
        }
    }
    // An empty name stands for the default input and needs no lookup.
    if (!options.device.isEmpty() && !deviceOffered(options.device)) {
        return QStringLiteral("--device %1: no such audio input device (--list-devices shows them)")
            .arg(options.device);
    }
    return {};
}

// Turns the options into the one input to open. readOptions lets through one source at most, so
// the order of the tests matters only for options filled in some other way.
InputChoice inputChoice(const WindowOptions& options) {
    if (options.radio) {
        return *options.radio;
    }
    if (!options.udp.isEmpty()) {
        // The one choice made here that carries a rate, because raw datagrams do not state their
        // own.
        return {InputChoice::Kind::kUdp, options.udp, options.udpRate};
    }
    if (options.demo) {
        return {InputChoice::Kind::kDemo, {}};
    }
    if (!options.inputFile.isEmpty()) {
        return {InputChoice::Kind::kFile, options.inputFile};
    }
    // Also the result when no source option was given: the device name is then empty, meaning the
    // default input.
    return {InputChoice::Kind::kDevice, options.device};
}

}  // namespace tarnview
