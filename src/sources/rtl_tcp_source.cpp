// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/rtl_tcp_source.h"

#include <QTcpSocket>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <stdexcept>
#include <utility>

namespace tarnview {

namespace {

// The server's greeting: "RTL0", the tuner type and the number of gains it offers, big-endian.
constexpr std::size_t kGreetingBytes = 12;
constexpr std::array<char, 4> kGreetingMagic{'R', 'T', 'L', '0'};
constexpr std::size_t kReadBytes = 1 << 16;
constexpr int kWatchdogIntervalMs = 250;

enum Command : std::uint8_t {
    kSetFrequency = 0x01,
    kSetSampleRate = 0x02,
    kSetGainMode = 0x03,
    kSetGain = 0x04,
    kSetFrequencyCorrection = 0x05,
    kSetAgcMode = 0x08,
    kSetDirectSampling = 0x09,
};

void appendCommand(std::vector<std::uint8_t>& out, Command command, std::uint32_t value) {
    out.push_back(command);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint32_t bigEndian(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    }
    return value;
}

QString tunerTypeName(std::uint32_t type) {
    static constexpr std::array<const char*, 7> kNames{
        "an unknown tuner", "E4000", "FC0012", "FC0013", "FC2580", "R820T", "R828D"};
    return type < kNames.size() ? QString::fromLatin1(kNames[type])
                                : QStringLiteral("tuner type %1").arg(type);
}

}  // namespace

std::optional<RtlTcpAddress> parseRtlTcpAddress(const QString& text, QString* error) {
    QString host;
    QString port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0 || text.mid(close + 1, 1) != QStringLiteral(":")) {
            *error = QStringLiteral("an IPv6 address is written [ADDRESS]:PORT");
            return std::nullopt;
        }
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(u':');
        if (colon < 0 || text.indexOf(u':') != colon) {
            *error = QStringLiteral("not HOST:PORT (an IPv6 address is written [ADDRESS]:PORT)");
            return std::nullopt;
        }
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    bool number = false;
    const uint value = port.toUInt(&number);
    if (host.isEmpty()) {
        *error = QStringLiteral("no host before the port");
        return std::nullopt;
    }
    if (!number || value < 1 || value > 65535) {
        *error = QStringLiteral("the port must be a number from 1 to 65535");
        return std::nullopt;
    }
    return RtlTcpAddress{host, static_cast<quint16>(value)};
}

std::vector<std::uint8_t> rtlTcpTuningCommands(const RadioTuning& tuning, double centreHz,
                                               double sampleRate) {
    std::vector<std::uint8_t> out;
    // The server keeps the dongle as the last client left it, so every setting is sent, those at
    // their defaults included. Direct sampling first: it changes how the frequency is taken.
    appendCommand(out, kSetDirectSampling, static_cast<std::uint32_t>(tuning.directSampling));
    appendCommand(out, kSetSampleRate, static_cast<std::uint32_t>(std::lround(sampleRate)));
    // The dongle corrects whole ppm only; the rest is within what the carrier tracking follows.
    appendCommand(out, kSetFrequencyCorrection,
                  static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(tuning.ppm))));
    appendCommand(out, kSetFrequency, static_cast<std::uint32_t>(std::llround(centreHz)));
    appendCommand(out, kSetGainMode, tuning.gainDb ? 1 : 0);
    if (tuning.gainDb) {
        appendCommand(out, kSetGain, static_cast<std::uint32_t>(std::lround(*tuning.gainDb * 10)));
    }
    // The demodulator's own AGC keeps the level; the chip's digital one would pump beneath it.
    appendCommand(out, kSetAgcMode, 0);
    return out;
}

RtlTcpSource::RtlTcpSource(RtlTcpAddress address, RadioTuning tuning, QObject* parent)
    : RadioSource(std::move(tuning), parent), address_(std::move(address)), bytes_(kReadBytes) {
    samples_.reserve(kReadBytes / 2 + 1);
}

RtlTcpSource::~RtlTcpSource() = default;

QString RtlTcpSource::addressText() const {
    return address_.host.contains(u':')
               ? QStringLiteral("[%1]:%2").arg(address_.host).arg(address_.port)
               : QStringLiteral("%1:%2").arg(address_.host).arg(address_.port);
}

bool RtlTcpSource::start() {
    const double centre = deviceCentreFor(tuning(), kRtlTcpSampleRate);
    if (centre <= 0 || centre >= 4294967295.0) {
        return refuseStart(QStringLiteral("rtl_tcp %1: the dial %2 Hz is beyond what the dongle "
                                          "tunes")
                               .arg(addressText())
                               .arg(tuning().dialHz, 0, 'f', 0));
    }
    try {
        beginFrontEnd(centre, kRtlTcpSampleRate);
    } catch (const std::invalid_argument& error) {
        return refuseStart(
            QStringLiteral("rtl_tcp %1: %2").arg(addressText(), QString::fromUtf8(error.what())));
    }
    socket_ = std::make_unique<QTcpSocket>();
    connect(socket_.get(), &QTcpSocket::connected, this, &RtlTcpSource::connected);
    connect(socket_.get(), &QTcpSocket::readyRead, this, &RtlTcpSource::readAvailable);
    connect(socket_.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (socket_->error() == QAbstractSocket::RemoteHostClosedError) {
            // What it sent before closing is still to be read.
            readAvailable();
            fail(QStringLiteral("the server closed the connection"));
        } else {
            // Qt's "Connection refused" inside our line, where the rest is lower case.
            QString text = socket_->errorString();
            if (!text.isEmpty()) {
                text[0] = text[0].toLower();
            }
            fail(text);
        }
    });
    connect(&watchdog_, &QTimer::timeout, this, &RtlTcpSource::checkAlive);
    sinceData_.start();
    watchdog_.start(kWatchdogIntervalMs);
    socket_->connectToHost(address_.host, address_.port);
    return true;
}

void RtlTcpSource::connected() {
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const std::vector<std::uint8_t> commands =
        rtlTcpTuningCommands(tuning(), centreHz(), sampleRate());
    socket_->write(reinterpret_cast<const char*>(commands.data()),
                   static_cast<qint64>(commands.size()));
    sinceData_.start();
}

void RtlTcpSource::readAvailable() {
    if (failed_) {
        return;
    }
    if (!greeted_ && !takeGreeting()) {
        return;
    }
    while (!failed_) {
        const qint64 got = socket_->read(bytes_.data(), static_cast<qint64>(bytes_.size()));
        if (got <= 0) {
            break;
        }
        samples_.clear();
        converter_.convert(std::as_bytes(std::span(bytes_.data(), static_cast<std::size_t>(got))),
                           samples_);
        // Whole samples keep the run alive, not bytes: a server that sends a byte now and then
        // would otherwise hold it for good without a word.
        if (!samples_.empty()) {
            sinceData_.start();
        }
        takeIq(samples_);
    }
}

bool RtlTcpSource::takeGreeting() {
    if (socket_->bytesAvailable() < static_cast<qint64>(kGreetingBytes)) {
        return false;
    }
    std::array<char, kGreetingBytes> greeting{};
    socket_->read(greeting.data(), kGreetingBytes);
    if (std::memcmp(greeting.data(), kGreetingMagic.data(), kGreetingMagic.size()) != 0) {
        fail(QStringLiteral("not an rtl_tcp server (it began with %1 instead of \"RTL0\")")
                 .arg(QString::fromLatin1(QByteArray(greeting.data(), 4).toHex(' '))));
        return false;
    }
    tunerName_ = tunerTypeName(bigEndian(greeting.data() + 4));
    greeted_ = true;
    sinceData_.start();
    return true;
}

void RtlTcpSource::checkAlive() {
    if (sinceData_.elapsed() < kRtlTcpTimeoutMs) {
        return;
    }
    const bool connecting = socket_->state() != QAbstractSocket::ConnectedState;
    fail(connecting ? QStringLiteral("no connection within %1 s").arg(kRtlTcpTimeoutMs / 1000)
         : greeted_
             ? QStringLiteral("no samples for %1 s").arg(kRtlTcpTimeoutMs / 1000)
             : QStringLiteral("no rtl_tcp greeting within %1 s").arg(kRtlTcpTimeoutMs / 1000));
}

void RtlTcpSource::fail(const QString& text) {
    if (failed_) {
        return;
    }
    failed_ = true;
    watchdog_.stop();
    socket_->disconnect(this);
    socket_->abort();
    emit failed(QStringLiteral("rtl_tcp %1: %2").arg(addressText(), text));
}

}  // namespace tarnview
