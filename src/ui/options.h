// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop receiver's command line. Without options it listens to the default input device.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "sources/input_choice.h"

namespace tarnview {

// What SDR programs send raw audio at unless told otherwise.
inline constexpr int kDefaultUdpRate = 8000;

struct WindowOptions {
    bool listDevices = false;
    QString device;     // empty: the sound server's default input
    QString inputFile;  // a recording to play through the receiver at real-time pace
    bool demo = false;  // the built-in transmission instead of a device
    QString recordDirectory;
    bool handsFree = false;  // start with the "Auto" check box checked
    QString pngDirectory;    // save every completed frame as a PNG picture here
    QString udp;             // [HOST:]PORT to receive raw samples on instead of capturing
    int udpRate = kDefaultUdpRate;
    std::optional<InputChoice> radio;  // --rtl-tcp or --sdr, tuned by the radio options
    bool version = false;
};

struct ParsedOptions {
    WindowOptions options;
    QString error;        // empty when the command line is usable
    QString helpText;     // set when --help asked for it; nothing else is to be done
    QString versionText;  // set when --version asked for it; nothing else is to be done
};

// "tarnview 0.1 (908a749c4e)", or "tarnview 0.1" when built outside a checkout.
QString versionLine();

// arguments includes the program name first, as QCoreApplication::arguments() gives it.
ParsedOptions parseWindowOptions(const QStringList& arguments);

// What the options name but cannot be used (a folder that cannot be written to, a device the
// sound server does not offer, a UDP address that cannot be listened on), found before any
// window exists; empty when all is usable.
QString checkWindowOptions(const WindowOptions& options);

// What the command line asks for; the default input when it names none.
InputChoice inputChoice(const WindowOptions& options);

}  // namespace tarnview
