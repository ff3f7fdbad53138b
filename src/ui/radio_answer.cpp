// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/radio_answer.h"

namespace tarnview {
namespace {

// A clear choice for a first start: the 20 m band, where this kind of picture is sent.
constexpr double kDefaultDialHz = 14230000;

// Converts between the texts that describe a radio and the InputChoice that tunes it, with a
// sentence for the user when a text is refused. RadioAnswer::choice tidies the dialog's fields and
// passes them to readRadioTexts, which first parses the texts and then has refusedSetting hold the
// numbers against the limits for that kind of radio. Both stages use the same wording helpers, so
// a gain of "loud" and one of 101 get the same sentence. RadioAnswer::from goes the other way,
// from a choice to texts.
QString gainProblem(const QString& text) {
    // The typed text is filled in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("the gain must be auto or a number of dB within ±%1, not \"%2\"")
        .arg(kLargestGainDb)
        .arg(text);
}

QString ppmProblem(const QString& text) {
    return QStringLiteral("the crystal correction must be a number of ppm within ±%1, not \"%2\"")
        .arg(kLargestPpm)
        .arg(text);
}

QString samplingProblem(const QString& text) {
    return QStringLiteral("direct sampling must be off, i or q (0, 1 or 2), not \"%1\"").arg(text);
}

QString modeWord(Sideband sideband) {
    switch (sideband) {
        case Sideband::kUpper:
            return QStringLiteral("usb");
        case Sideband::kLower:
            return QStringLiteral("lsb");
        case Sideband::kAm:
            break;
    }
    return QStringLiteral("am");
}

// The first problem of the texts as the dialog and the window's command line word it.
QString unreadable(const RadioTexts& texts) {
    // Stops at the first text that cannot be read, so the user sees one problem at a time, in this
    // order. Limits are not the subject here: "20 GHz" passes as a frequency and is refused later.
    if (!readDialHz(texts.dial.toStdString())) {
        return QStringLiteral(
                   "the dial frequency must be in Hz, kHz or MHz (\"14230 kHz\"), not "
                   "\"%1\"")
            .arg(texts.dial);
    }
    if (!parseSideband(texts.mode.toStdString())) {
        return QStringLiteral("the mode must be usb, lsb or am, not \"%1\"").arg(texts.mode);
    }
    if (!readGain(texts.gain.toStdString())) {
        return gainProblem(texts.gain);
    }
    // An absent ppm or sampling skips its check, while one that is present has to parse.
    if (texts.ppm && !readRadioNumber(texts.ppm->toStdString())) {
        return ppmProblem(*texts.ppm);
    }
    if (texts.sampling && !readDirectSampling(texts.sampling->toStdString())) {
        return samplingProblem(*texts.sampling);
    }
    return {};
}

}  // namespace

// Uses the texts as they are: blanks around them and the case of the mode are for the caller to
// tidy, as RadioAnswer::choice does. On success `why` ends up empty.
std::optional<InputChoice> readRadioTexts(InputChoice::Kind radioKind, const RadioTexts& texts,
                                          QString& why) {
    // Any kind but kSdr counts as rtl_tcp here, so callers must pass one of the two radio kinds.
    const RadioKind kind =
        radioKind == InputChoice::Kind::kSdr ? RadioKind::kSdr : RadioKind::kRtlTcp;
    if (texts.device.isEmpty()) {
        why = kind == RadioKind::kRtlTcp
                  ? QStringLiteral("the rtl_tcp server's HOST:PORT is missing")
                  : QStringLiteral("the SoapySDR device is missing (for example driver=rtlsdr)");
        return std::nullopt;
    }
    why = unreadable(texts);
    if (!why.isEmpty()) {
        return std::nullopt;
    }
    // The results below are dereferenced without a test because unreadable() has just run the same
    // readers on the same texts. A reader changed here must be changed there too.
    RadioTuning tuning;
    tuning.dialHz = *readDialHz(texts.dial.toStdString());
    tuning.sideband = *parseSideband(texts.mode.toStdString());
    // Two levels of "nothing" meet here: readGain gives nothing for an unreadable text, while an
    // empty db inside its result means automatic gain.
    tuning.gainDb = readGain(texts.gain.toStdString())->db;
    tuning.ppm = texts.ppm ? *readRadioNumber(texts.ppm->toStdString()) : 0;
    tuning.antenna = texts.antenna;
    tuning.directSampling = texts.sampling ? *readDirectSampling(texts.sampling->toStdString()) : 0;
    const std::optional<RadioSetting> refused = refusedSetting(kind, tuning);
    if (!refused) {
        return InputChoice{radioKind, texts.device, 0, tuning};
    }
    const bool rtlTcp = kind == RadioKind::kRtlTcp;
    switch (*refused) {
        case RadioSetting::kDial:
            // The last two texts go in with a single arg() call, so a "%3" in one cannot be
            // replaced by the other.
            why = QStringLiteral("the dial frequency must be 1 Hz to %1 GHz for %2, not \"%3\"")
                      .arg(highestDialHz(kind) / 1e9)
                      .arg(rtlTcp ? QStringLiteral("an rtl_tcp server")
                                  : QStringLiteral("a SoapySDR device"),
                           texts.dial);
            break;
        case RadioSetting::kGain:
            why = gainProblem(texts.gain);
            break;
        case RadioSetting::kPpm:
            why = ppmProblem(texts.ppm.value_or(QString()));
            break;
        case RadioSetting::kAntenna:
            why = QStringLiteral("only a SoapySDR device has antennas to choose");
            break;
        case RadioSetting::kDirectSampling:
            // With an rtl_tcp server the value is at fault, with a SoapySDR device the setting as
            // such.
            why = rtlTcp ? samplingProblem(texts.sampling.value_or(QString()))
                         : QStringLiteral("direct sampling is for an rtl_tcp server only");
            break;
    }
    return std::nullopt;
}

InputChoice defaultRadioChoice() {
    InputChoice radio{InputChoice::Kind::kRtlTcp, QLatin1String(kDefaultRtlTcpServer)};
    radio.radio.dialHz = kDefaultDialHz;
    return radio;
}

// Writes texts that choice() can read back. The dial is given in kHz with three decimals, which
// keeps whole hertz: 7040123 Hz becomes "7040.123 kHz".
RadioAnswer RadioAnswer::from(const InputChoice& radio) {
    const RadioTuning& tuning = radio.radio;
    return {radio.kind == InputChoice::Kind::kSdr ? QLatin1String(kSdrKind)
                                                  : QLatin1String(kRtlTcpKind),
            radio.name,
            QStringLiteral("%1 kHz").arg(tuning.dialHz / 1000, 0, 'f', 3),
            modeWord(tuning.sideband),
            tuning.gainDb ? QString::number(*tuning.gainDb) : QStringLiteral("auto"),
            QString::number(tuning.ppm),
            tuning.antenna,
            QLatin1String(directSamplingWord(tuning.directSampling)),
            {}};
}

std::optional<InputChoice> RadioAnswer::choice(QString& why) const {
    const QString kindWord = kind.trimmed();
    // The kind is compared in its exact case, unlike the mode, which is lowered below.
    if (kindWord != QLatin1String(kRtlTcpKind) && kindWord != QLatin1String(kSdrKind)) {
        why = QStringLiteral("choose an rtl_tcp server or a SoapySDR device, not \"%1\"")
                  .arg(kindWord);
        return std::nullopt;
    }
    // An empty field asks for the radio's default, and the dialog's words are in any case.
    const auto given = [](const QString& text) {
        return text.trimmed().isEmpty() ? std::nullopt : std::optional(text.trimmed());
    };
    // Only ppm and sampling go through given(): for the gain and the antenna an empty text already
    // means the default.
    return readRadioTexts(
        kindWord == QLatin1String(kSdrKind) ? InputChoice::Kind::kSdr : InputChoice::Kind::kRtlTcp,
        {device.trimmed(), dial.trimmed(), mode.trimmed().toLower(), gain.trimmed(), given(ppm),
         antenna.trimmed(), given(sampling)},
        why);
}

}  // namespace tarnview
