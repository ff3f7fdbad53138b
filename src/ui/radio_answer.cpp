// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/radio_answer.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace tarnview {
namespace {

// Crystal errors of cheap receivers run to tens of ppm; anything past this is a typing slip.
constexpr double kLargestPpm = 1000;
// SDRs tune up to a few GHz; past this a frequency was typed in the wrong unit.
constexpr double kHighestDialHz = 10e9;
// A clear choice for a first start: the 20 m band, where this kind of picture is sent.
constexpr double kDefaultDialHz = 14230000;
// rtl_tcp's direct sampling settings in order: off, the I branch, the Q branch.
constexpr const char* kSamplingWords[] = {"off", "i", "q"};

std::optional<double> parseNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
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

}  // namespace

std::optional<double> parseFrequency(const QString& text) {
    QString number = text.trimmed().toLower();
    if (number.endsWith(QLatin1String("hz"))) {
        number.chop(2);
        number = number.trimmed();
    }
    double unit = 1;
    if (number.endsWith(u'k')) {
        unit = 1e3;
    } else if (number.endsWith(u'm')) {
        unit = 1e6;
    } else if (number.endsWith(u'g')) {
        unit = 1e9;
    }
    if (unit != 1) {
        number.chop(1);
    }
    const std::optional<double> value = parseNumber(number);
    if (!value || *value <= 0) {
        return std::nullopt;
    }
    // Whole hertz: a dial finer than that means nothing to any radio.
    return std::round(*value * unit);
}

InputChoice defaultRadioChoice() {
    InputChoice radio{InputChoice::Kind::kRtlTcp, QLatin1String(kDefaultRtlTcpServer)};
    radio.radio.dialHz = kDefaultDialHz;
    return radio;
}

QString RadioAnswer::text() const {
    QString shown = QStringList{kind, device, dial, mode, gain, ppm, antenna, sampling}.join(u'\t');
    if (!problem.isEmpty()) {
        shown += u'\n' + problem;
    }
    return shown;
}

RadioAnswer RadioAnswer::parse(const QString& text) {
    RadioAnswer answer;
    const qsizetype lineEnd = text.indexOf(u'\n');
    if (lineEnd >= 0) {
        answer.problem = text.mid(lineEnd + 1);
    }
    const QStringList values = text.left(lineEnd).split(u'\t');
    QString* const fields[] = {&answer.kind, &answer.device, &answer.dial,    &answer.mode,
                               &answer.gain, &answer.ppm,    &answer.antenna, &answer.sampling};
    for (qsizetype i = 0; i < values.size() && i < std::ssize(fields); ++i) {
        *fields[i] = values[i];
    }
    return answer;
}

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
            QLatin1String(kSamplingWords[std::clamp(tuning.directSampling, 0, 2)]),
            {}};
}

std::optional<InputChoice> RadioAnswer::choice(QString& why) const {
    InputChoice radio;
    const QString kindWord = kind.trimmed();
    if (kindWord == QLatin1String(kRtlTcpKind)) {
        radio.kind = InputChoice::Kind::kRtlTcp;
    } else if (kindWord == QLatin1String(kSdrKind)) {
        radio.kind = InputChoice::Kind::kSdr;
    } else {
        why = QStringLiteral("choose an rtl_tcp server or a SoapySDR device, not \"%1\"")
                  .arg(kindWord);
        return std::nullopt;
    }
    radio.name = device.trimmed();
    if (radio.name.isEmpty()) {
        why = radio.kind == InputChoice::Kind::kRtlTcp
                  ? QStringLiteral("the rtl_tcp server's HOST:PORT is missing")
                  : QStringLiteral("the SoapySDR device is missing (for example driver=rtlsdr)");
        return std::nullopt;
    }
    const std::optional<double> dialHz = parseFrequency(dial);
    if (!dialHz || *dialHz > kHighestDialHz) {
        why = QStringLiteral(
                  "the dial frequency must be in Hz, kHz or MHz (\"14230 kHz\"), not "
                  "\"%1\"")
                  .arg(dial.trimmed());
        return std::nullopt;
    }
    radio.radio.dialHz = *dialHz;
    const std::optional<Sideband> sideband = parseSideband(mode.trimmed().toLower().toStdString());
    if (!sideband) {
        why = QStringLiteral("the mode must be usb, lsb or am, not \"%1\"").arg(mode.trimmed());
        return std::nullopt;
    }
    radio.radio.sideband = *sideband;
    const QString gainText = gain.trimmed();
    if (!gainText.isEmpty() && gainText.compare(QLatin1String("auto"), Qt::CaseInsensitive) != 0) {
        const std::optional<double> gainDb = parseNumber(gainText);
        if (!gainDb) {
            why =
                QStringLiteral("the gain must be auto or a number of dB, not \"%1\"").arg(gainText);
            return std::nullopt;
        }
        radio.radio.gainDb = gainDb;
    }
    if (!ppm.trimmed().isEmpty()) {
        const std::optional<double> correction = parseNumber(ppm);
        if (!correction || std::abs(*correction) > kLargestPpm) {
            why = QStringLiteral(
                      "the crystal correction must be a number of ppm within ±%1, not "
                      "\"%2\"")
                      .arg(kLargestPpm)
                      .arg(ppm.trimmed());
            return std::nullopt;
        }
        radio.radio.ppm = *correction;
    }
    radio.radio.antenna = antenna.trimmed();
    // The dialog's words, or the numbers rtl_tcp itself gives the branches.
    const QString samplingWord = sampling.trimmed().toLower();
    int branch = 0;
    while (branch < std::ssize(kSamplingWords) && !samplingWord.isEmpty() &&
           samplingWord != QLatin1String(kSamplingWords[branch]) &&
           samplingWord != QString::number(branch)) {
        ++branch;
    }
    if (branch == std::ssize(kSamplingWords)) {
        why = QStringLiteral("direct sampling must be off, i or q (0, 1 or 2), not \"%1\"")
                  .arg(samplingWord);
        return std::nullopt;
    }
    radio.radio.directSampling = branch;
    return radio;
}

}  // namespace tarnview
