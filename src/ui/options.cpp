// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/options.h"

#include <unistd.h>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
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
    const QFileInfo folder(path);
    if (!folder.exists()) {
        return QStringLiteral("%1 %2: no such directory").arg(QLatin1String(option), path);
    }
    if (!folder.isDir()) {
        return QStringLiteral("%1 %2: not a directory").arg(QLatin1String(option), path);
    }
    if (::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0) {
        return QStringLiteral("%1 %2: cannot write there (%3)")
            .arg(QLatin1String(option), path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

}  // namespace

QString versionLine() {
    QString line = QStringLiteral("tarnview ") + QLatin1String(kVersion);
    if (!std::string_view(kCommit).empty()) {
        line += QStringLiteral(" (%1)").arg(QLatin1String(kCommit));
    }
    return line;
}

ParsedOptions parseWindowOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Receives narrow-band television sent as audio and shows the picture."));
    const QCommandLineOption help = parser.addHelpOption();
    // Our own, not Qt's: the answer carries the commit the program was built from.
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Print the version and exit."));
    const QCommandLineOption listDevices(QStringLiteral("list-devices"),
                                         QStringLiteral("Print the audio input devices and exit."));
    const QCommandLineOption device(
        QStringLiteral("device"),
        QStringLiteral("Capture from the input device with this name or id instead of the "
                       "default input."),
        QStringLiteral("NAME"));
    const QCommandLineOption input(
        QStringLiteral("input"),
        QStringLiteral("Play an audio file through the receiver at real-time pace instead of "
                       "capturing."),
        QStringLiteral("FILE"));
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Receive a built-in transmission of a test picture instead of capturing."));
    const QCommandLineOption recordDir(
        QStringLiteral("record-dir"),
        QStringLiteral("Write recordings into DIR instead of the current directory."),
        QStringLiteral("DIR"));
    const QCommandLineOption handsFree(
        QStringLiteral("auto"),
        QStringLiteral("Start hands-free: find the carrier, follow the sender's clock and align "
                       "the frame (the \"Auto\" check box)."));
    const QCommandLineOption udp(
        QStringLiteral("udp"),
        QStringLiteral("Receive raw signed 16-bit little-endian mono samples in UDP datagrams on "
                       "[HOST:]PORT (host 127.0.0.1 unless given) instead of capturing."),
        QStringLiteral("[HOST:]PORT"));
    const QCommandLineOption udpRate(
        QStringLiteral("rate"),
        QStringLiteral("The sample rate of the --udp sender, in Hz (default 8000), as tarnview-cli "
                       "receive takes it."),
        QStringLiteral("HZ"));
    const QCommandLineOption pngDir(
        QStringLiteral("png-dir"),
        QStringLiteral("Save every completed frame as a PNG picture in DIR (the \"Save every "
                       "frame as PNG\" menu entry with that folder)."),
        QStringLiteral("DIR"));
    const QCommandLineOption rtlTcp(
        QStringLiteral("rtl-tcp"),
        QStringLiteral("Receive from the rtl_tcp server at HOST:PORT, tuned by --frequency and "
                       "--mode."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption sdr(
        QStringLiteral("sdr"),
        QStringLiteral("Receive from the SoapySDR device these arguments name (driver=rtlsdr), "
                       "tuned by --frequency and --mode."),
        QStringLiteral("ARGS"));
    const QCommandLineOption frequency(
        QStringLiteral("frequency"),
        QStringLiteral("The radio's dial frequency: 14230000, 14230k or 14.23M."),
        QStringLiteral("HZ"));
    const QCommandLineOption mode(QStringLiteral("mode"),
                                  QStringLiteral("The radio's mode: usb (default), lsb or am."),
                                  QStringLiteral("MODE"));
    const QCommandLineOption gain(QStringLiteral("gain"),
                                  QStringLiteral("The radio's gain in dB, or auto (default)."),
                                  QStringLiteral("DB"));
    const QCommandLineOption ppm(QStringLiteral("ppm"),
                                 QStringLiteral("The radio's crystal error in ppm."),
                                 QStringLiteral("PPM"));
    const QCommandLineOption antenna(QStringLiteral("antenna"),
                                     QStringLiteral("The SoapySDR device's antenna input."),
                                     QStringLiteral("NAME"));
    const QCommandLineOption directSampling(
        QStringLiteral("direct-sampling"),
        QStringLiteral("rtl_tcp direct sampling for short wave: 0 off (default), 1 the I branch, "
                       "2 the Q branch."),
        QStringLiteral("N"));
    // Read before the application exists, so that Qt's start-up messages obey it too.
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Also print the messages of the window system and sound libraries."));
    parser.addOptions({version, listDevices, device, input, demo, udp, udpRate, rtlTcp, sdr,
                       frequency, mode, gain, ppm, antenna, directSampling, recordDir, pngDir,
                       handsFree, verbose});

    ParsedOptions result;
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.helpText = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.versionText = versionLine();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error =
            QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return result;
    }
    WindowOptions& options = result.options;
    options.listDevices = parser.isSet(listDevices);
    options.device = parser.value(device);
    options.inputFile = parser.value(input);
    options.demo = parser.isSet(demo);
    options.recordDirectory = parser.value(recordDir);
    options.handsFree = parser.isSet(handsFree);
    options.pngDirectory = parser.value(pngDir);
    options.udp = parser.value(udp);
    const int sources = (parser.isSet(device) ? 1 : 0) + (parser.isSet(input) ? 1 : 0) +
                        (options.demo ? 1 : 0) + (parser.isSet(udp) ? 1 : 0) +
                        (parser.isSet(rtlTcp) ? 1 : 0) + (parser.isSet(sdr) ? 1 : 0);
    const bool tuned = parser.isSet(frequency) || parser.isSet(mode) || parser.isSet(gain) ||
                       parser.isSet(ppm) || parser.isSet(antenna) || parser.isSet(directSampling);
    const bool radio = parser.isSet(rtlTcp) || parser.isSet(sdr);
    // The dialog's own checks, so that both ways of choosing a radio refuse the same answers.
    QString radioError;
    if (radio && sources == 1) {
        const RadioAnswer answer{QLatin1String(parser.isSet(sdr) ? kSdrKind : kRtlTcpKind),
                                 parser.value(parser.isSet(sdr) ? sdr : rtlTcp),
                                 parser.value(frequency),
                                 parser.isSet(mode) ? parser.value(mode) : QStringLiteral("usb"),
                                 parser.value(gain),
                                 parser.value(ppm),
                                 parser.value(antenna),
                                 parser.value(directSampling),
                                 {}};
        options.radio = answer.choice(radioError);
    }
    QString udpError;
    bool rateOk = true;
    if (parser.isSet(udpRate)) {
        options.udpRate = parser.value(udpRate).toInt(&rateOk);
    }
    if (sources > 1) {
        result.error =
            QStringLiteral("Choose one of --device, --input, --demo, --udp, --rtl-tcp and --sdr.");
    } else if (tuned && !radio) {
        result.error = QStringLiteral(
            "--frequency, --mode, --gain, --ppm, --antenna and "
            "--direct-sampling go with --rtl-tcp or --sdr.");
    } else if (radio && !parser.isSet(frequency)) {
        result.error =
            QStringLiteral("--%1 needs --frequency, the dial frequency.")
                .arg(parser.isSet(sdr) ? QStringLiteral("sdr") : QStringLiteral("rtl-tcp"));
    } else if (!radioError.isEmpty()) {
        result.error =
            QStringLiteral("--%1: %2")
                .arg(parser.isSet(sdr) ? QStringLiteral("sdr") : QStringLiteral("rtl-tcp"),
                     radioError);
    } else if (parser.isSet(udp) && !parseUdpEndpoint(options.udp, &udpError)) {
        result.error = QStringLiteral("--udp %1: %2").arg(options.udp, udpError);
    } else if (parser.isSet(udpRate) && !parser.isSet(udp)) {
        result.error = QStringLiteral("--rate goes with --udp.");
    } else if (!rateOk || !rawRateProblem(options.udpRate).empty()) {
        result.error =
            QStringLiteral("--rate %1: %2")
                .arg(parser.value(udpRate),
                     QString::fromStdString(rawRateProblem(rateOk ? options.udpRate : 0)));
    } else if (parser.isSet(device) && options.device.isEmpty()) {
        result.error = QStringLiteral("--device needs a device name.");
    } else if (parser.isSet(input) && options.inputFile.isEmpty()) {
        result.error = QStringLiteral("--input needs a file name.");
    } else if (parser.isSet(recordDir) && options.recordDirectory.isEmpty()) {
        result.error = QStringLiteral("--record-dir needs a directory name.");
    } else if (parser.isSet(pngDir) && options.pngDirectory.isEmpty()) {
        result.error = QStringLiteral("--png-dir needs a directory name.");
    }
    return result;
}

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
        if (const std::optional<UdpEndpoint> endpoint = parseUdpEndpoint(options.udp, &error)) {
            UdpSource probe(*endpoint, options.udpRate);
            if (!probe.start()) {
                return probe.errorText();
            }
        }
    }
    if (!options.device.isEmpty() && !deviceOffered(options.device)) {
        return QStringLiteral("--device %1: no such audio input device (--list-devices shows them)")
            .arg(options.device);
    }
    return {};
}

InputChoice inputChoice(const WindowOptions& options) {
    if (options.radio) {
        return *options.radio;
    }
    if (!options.udp.isEmpty()) {
        return {InputChoice::Kind::kUdp, options.udp, options.udpRate};
    }
    if (options.demo) {
        return {InputChoice::Kind::kDemo, {}};
    }
    if (!options.inputFile.isEmpty()) {
        return {InputChoice::Kind::kFile, options.inputFile};
    }
    return {InputChoice::Kind::kDevice, options.device};
}

}  // namespace tarnview
