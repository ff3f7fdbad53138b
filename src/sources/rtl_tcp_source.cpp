// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/rtl_tcp_source.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tarnview {

namespace {

// The server's greeting: "RTL0", the tuner type and the number of gains it offers, big-endian.
constexpr std::size_t kGreetingBytes = 12;
constexpr std::array<char, 4> kGreetingMagic{'R', 'T', 'L', '0'};
constexpr std::size_t kReadBytes = 1 << 16;
// Reads taken in one turn of the event loop: a fast server on the same computer would otherwise
// keep the loop from everything else.
constexpr int kReadsPerTurn = 8;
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

// The system's words for an error, in our line where the rest is lower case.
QString reasonText(const char* text) {
    QString reason = QString::fromLocal8Bit(text);
    if (!reason.isEmpty()) {
        reason[0] = reason[0].toLower();
    }
    return reason;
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

// The addresses a name stands for, found by a thread of its own: a name server that does not
// answer must not hold the window or the station. The thread tells it is done through an
// event descriptor the source listens on.
struct RtlTcpSource::Lookup {
    Lookup() : done(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Lookup() {
        if (addresses != nullptr) {
            ::freeaddrinfo(addresses);
        }
        if (done >= 0) {
            ::close(done);
        }
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    std::vector<const addrinfo*> found() {
        const std::scoped_lock held(lock);
        std::vector<const addrinfo*> list;
        for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
            list.push_back(address);
        }
        return list;
    }

    const int done;
    std::mutex lock;
    addrinfo* addresses = nullptr;
    int error = 0;
};

RtlTcpSource::RtlTcpSource(RtlTcpAddress address, RadioTuning tuning, QObject* parent)
    : RadioSource(std::move(tuning), parent), address_(std::move(address)), bytes_(kReadBytes) {
    samples_.reserve(kReadBytes / 2 + 1);
}

RtlTcpSource::~RtlTcpSource() {
    closeSocket();
}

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
    lookup_ = std::make_shared<Lookup>();
    if (lookup_->done < 0) {
        return refuseStart(
            QStringLiteral("rtl_tcp %1: %2").arg(addressText(), reasonText(std::strerror(errno))));
    }
    lookupDone_ = new QSocketNotifier(lookup_->done, QSocketNotifier::Read, this);
    connect(lookupDone_, &QSocketNotifier::activated, this, &RtlTcpSource::looked);
    std::thread([lookup = lookup_, host = address_.host.toStdString(),
                 port = std::to_string(address_.port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* addresses = nullptr;
        const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses);
        {
            const std::scoped_lock held(lookup->lock);
            lookup->addresses = addresses;
            lookup->error = error;
        }
        // Adding one to a fresh counter cannot fail; were it lost, the watchdog would end the
        // wait as for a server that does not answer.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t told = ::write(lookup->done, &one, sizeof one);
    }).detach();
    connect(&watchdog_, &QTimer::timeout, this, &RtlTcpSource::checkAlive);
    sinceData_.start();
    watchdog_.start(kWatchdogIntervalMs);
    return true;
}

void RtlTcpSource::looked() {
    retire(lookupDone_);
    int error = 0;
    {
        const std::scoped_lock held(lookup_->lock);
        error = lookup_->error;
    }
    if (error != 0) {
        fail(error == EAI_NONAME || error == EAI_NODATA
                 ? QStringLiteral("host not found")
                 : reasonText(error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error)));
        return;
    }
    connectNext();
}

// Each address the name stands for in turn, as the system orders them, until one answers.
void RtlTcpSource::connectNext() {
    const std::vector<const addrinfo*> addresses = lookup_->found();
    while (nextAddress_ < addresses.size()) {
        const addrinfo* address = addresses[nextAddress_++];
        socket_ = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           address->ai_protocol);
        if (socket_ < 0) {
            lastError_ = errno;
            continue;
        }
        if (::connect(socket_, address->ai_addr, address->ai_addrlen) == 0 ||
            errno == EINPROGRESS) {
            writable_ = new QSocketNotifier(socket_, QSocketNotifier::Write, this);
            connect(writable_, &QSocketNotifier::activated, this, &RtlTcpSource::connectionSettled);
            return;
        }
        lastError_ = errno;
        closeSocket();
    }
    fail(reasonText(std::strerror(lastError_ != 0 ? lastError_ : EHOSTUNREACH)));
}

void RtlTcpSource::connectionSettled() {
    retire(writable_);
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    if (error != 0) {
        lastError_ = error;
        closeSocket();
        connectNext();
        return;
    }
    connected();
}

void RtlTcpSource::connected() {
    connected_ = true;
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::vector<std::uint8_t> commands =
        rtlTcpTuningCommands(tuning(), centreHz(), sampleRate());
    // A few dozen bytes into an empty send buffer: all of them go, or the connection is broken.
    const ssize_t sent = ::send(socket_, commands.data(), commands.size(), MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(commands.size())) {
        fail(sent < 0 ? reasonText(std::strerror(errno))
                      : QStringLiteral("the tuning could not be sent"));
        return;
    }
    readable_ = new QSocketNotifier(socket_, QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &RtlTcpSource::readAvailable);
    sinceData_.start();
}

void RtlTcpSource::readAvailable() {
    for (int read = 0; read < kReadsPerTurn && !failed_; ++read) {
        const ssize_t got = ::recv(socket_, bytes_.data(), bytes_.size(), 0);
        if (got > 0) {
            takeBytes(std::span(bytes_.data(), static_cast<std::size_t>(got)));
        } else if (got == 0) {
            fail(QStringLiteral("the server closed the connection"));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else if (errno != EINTR) {
            fail(reasonText(std::strerror(errno)));
        }
    }
}

void RtlTcpSource::takeBytes(std::span<const char> bytes) {
    if (!greeted_) {
        const std::size_t wanted = kGreetingBytes - greeting_.size();
        const std::size_t taken = std::min(wanted, bytes.size());
        greeting_.insert(greeting_.end(), bytes.begin(), bytes.begin() + taken);
        bytes = bytes.subspan(taken);
        if (greeting_.size() < kGreetingBytes) {
            return;
        }
        if (std::memcmp(greeting_.data(), kGreetingMagic.data(), kGreetingMagic.size()) != 0) {
            fail(QStringLiteral("not an rtl_tcp server (it began with %1 instead of \"RTL0\")")
                     .arg(QString::fromLatin1(QByteArray(greeting_.data(), 4).toHex(' '))));
            return;
        }
        tunerName_ = tunerTypeName(bigEndian(greeting_.data() + 4));
        greeted_ = true;
        sinceData_.start();
    }
    samples_.clear();
    converter_.convert(std::as_bytes(bytes), samples_);
    // Whole samples keep the run alive, not bytes: a server that sends a byte now and then
    // would otherwise hold it for good without a word.
    if (!samples_.empty()) {
        sinceData_.start();
    }
    takeIq(samples_);
}

void RtlTcpSource::checkAlive() {
    if (sinceData_.elapsed() < kRtlTcpTimeoutMs) {
        return;
    }
    fail(!connected_ ? QStringLiteral("no connection within %1 s").arg(kRtlTcpTimeoutMs / 1000)
         : greeted_
             ? QStringLiteral("no samples for %1 s").arg(kRtlTcpTimeoutMs / 1000)
             : QStringLiteral("no rtl_tcp greeting within %1 s").arg(kRtlTcpTimeoutMs / 1000));
}

// Later, not now: it may be the one whose signal is being delivered.
void RtlTcpSource::retire(QSocketNotifier*& notifier) {
    if (notifier != nullptr) {
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
}

// The notifiers stop before the descriptor they watch is closed.
void RtlTcpSource::closeSocket() {
    retire(writable_);
    retire(readable_);
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

void RtlTcpSource::fail(const QString& text) {
    if (failed_) {
        return;
    }
    failed_ = true;
    watchdog_.stop();
    retire(lookupDone_);
    closeSocket();
    emit failed(QStringLiteral("rtl_tcp %1: %2").arg(addressText(), text));
}

}  // namespace tarnview
