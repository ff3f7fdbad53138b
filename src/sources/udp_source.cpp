// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/udp_source.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

#include "core/constants.h"
#include "sources/multicast_group.h"

namespace tarnview {

namespace {

// The largest UDP payload; SDR programs send far less, a few hundred samples at a time.
constexpr std::size_t kMaxDatagramBytes = 65536;
// Datagrams taken per wake-up: enough to drain a busy queue quickly, few enough that timers
// and signals are still looked at several times a second.
constexpr int kDatagramsPerWake = 256;

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A colon in the host can only be an IPv6 address here, so it gets brackets to keep its own colons
// apart from the port's: "::1" and 7355 give "[::1]:7355".
QString withPort(const QString& host, quint16 port) {
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + QString::number(port);
}

// getaddrinfo() allocates the entries as one linked list, so freeing the head through
// freeaddrinfo() releases them together. Pointers into the list die with its AddressList.
struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

// The addresses to listen on for the endpoint; none, with the reason, for a host not known.
AddressList resolve(const UdpEndpoint& endpoint, QString* reason) {
    addrinfo hints{};
    // Both IPv4 and IPv6 results are wanted; listenOnFirst() tries them in the order the resolver
    // gives.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // The service is a port number in digits, so no service name lookup is needed.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray host = endpoint.host.toUtf8();
    const QByteArray service = QByteArray::number(endpoint.port);
    const int resolved = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    // EAI_SYSTEM means that the real cause is in errno; the other codes have their own texts from
    // gai_strerror().
    if (resolved != 0) {
        *reason = resolved == EAI_SYSTEM ? systemText(errno)
                                         : QString::fromLocal8Bit(gai_strerror(resolved));
        return nullptr;
    }
    return AddressList(found);
}

struct BoundSocket {
    SocketDescriptor socket;  // not valid when it could not be opened or bound
    int error = 0;            // then, why
};

// A socket bound to the address (for a multicast group, to the port the group's members
// share), its receive queue as large as the system grants.
BoundSocket bindSocket(const addrinfo& address) {
    // readDatagrams() reads until the queue is empty, and on a blocking socket that last read
    // would stall the event loop. Close-on-exec keeps programs started by this process from
    // inheriting the socket and holding its port.
    SocketDescriptor socket(
        ::socket(address.ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return {SocketDescriptor(), errno};
    }
    // More than the system's default allows needs the privileged option; either way the queue
    // is what the system grants.
    int wanted = kUdpReceiveBufferBytes;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0) {
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    }
    // Asks the kernel to attach its count of dropped datagrams to received ones as a control
    // message, which readDatagrams() turns into the loss figures.
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    // A copy, since a multicast group may replace it below; sockaddr_storage is large enough for
    // either family.
    sockaddr_storage bindTo{};
    std::memcpy(&bindTo, address.ai_addr, address.ai_addrlen);
    if (isMulticastAddress(*address.ai_addr)) {
        // Has to come before bind(), or a second receiver of the same group on this machine would
        // find the port in use.
        shareMulticastPort(socket.get());
        bindTo = multicastBindAddress(*address.ai_addr, address.ai_addrlen);
    }
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&bindTo), address.ai_addrlen) != 0) {
        // errno is copied into the result before the local socket is destroyed, so closing it
        // cannot overwrite the reason bind() failed.
        return {SocketDescriptor(), errno};
    }
    return {std::move(socket), 0};
}

}  // namespace

// The descriptor held until now ends up in the temporary and is closed when that goes out of
// scope. Moving an object onto itself keeps its descriptor: it goes into the temporary and is
// swapped back.
SocketDescriptor& SocketDescriptor::operator=(SocketDescriptor&& other) noexcept {
    SocketDescriptor taken(std::move(other));
    std::swap(descriptor_, taken.descriptor_);
    return *this;
}

SocketDescriptor::~SocketDescriptor() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// A text without a colon is taken as a port alone and keeps the default host. *error is written
// only on refusal, and must point to a string.
std::optional<UdpEndpoint> parseUdpEndpoint(const QString& text, QString* error) {
    UdpEndpoint endpoint{QString::fromLatin1(kDefaultUdpHost), 0};
    QString portText = text;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(QStringLiteral("]:"));
        if (close < 0) {
            *error =
                QStringLiteral("'%1': an IPv6 address takes the form [ADDRESS]:PORT").arg(text);
            return std::nullopt;
        }
        // For "[::1]:65535" the "]:" is found at 4, so the host is the 3 characters from 1, "::1",
        // and the port text starts at 6.
        endpoint.host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
    } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        endpoint.host = text.left(colon);
        portText = text.mid(colon + 1);
        // Splitting at the last colon turns "::1:7355" into "::1" and "7355", but the text could
        // as well be one whole address, so it is refused rather than guessed at.
        if (endpoint.host.contains(u':')) {
            *error =
                QStringLiteral("'%1': an IPv6 address takes the form [ADDRESS]:PORT").arg(text);
            return std::nullopt;
        }
    }
    if (endpoint.host.isEmpty()) {
        *error = QStringLiteral("'%1': the host before ':' is empty").arg(text);
        return std::nullopt;
    }
    // Five digits at most keep toUInt() far from overflow; "65536" passes this test and is refused
    // by the range check below.
    bool number = !portText.isEmpty() && portText.size() <= 5;
    for (const QChar c : portText) {
        // isDigit() also accepts the digits of other scripts, hence the ASCII limit. Signs and
        // spaces fail here too.
        number = number && c.isDigit() && c.unicode() < 128;
    }
    const uint port = number ? portText.toUInt() : 0;
    if (!number || port > 65535) {
        *error = QStringLiteral("'%1': the port must be a number from 0 to 65535").arg(text);
        return std::nullopt;
    }
    endpoint.port = static_cast<quint16>(port);
    return endpoint;
}

// Opens nothing yet; that is left to start(). The buffers hold the largest datagram and its
// samples, so readDatagrams() and takeBytes() never have to resize them.
UdpSource::UdpSource(UdpEndpoint endpoint, int inputRate, QObject* parent)
    : SampleSource(parent),
      endpoint_(std::move(endpoint)),
      converter_(inputRate),
      datagram_(kMaxDatagramBytes + 1),
      samples_(kMaxDatagramBytes / 2 + 1) {}

// Defined here because the header only forward-declares QSocketNotifier, and destroying notifier_
// needs the complete type.
UdpSource::~UdpSource() = default;

bool UdpSource::start() {
    const QString where = QStringLiteral("UDP %1").arg(withPort(endpoint_.host, endpoint_.port));
    QString reason;
    // Has to outlive listenOnFirst(), which walks the list through a plain pointer.
    const AddressList found = resolve(endpoint_, &reason);
    if (!found) {
        return refuseStart(QStringLiteral("%1: cannot listen: unknown host '%2' (%3)")
                               .arg(where, endpoint_.host, reason));
    }
    if (!listenOnFirst(found.get(), where)) {
        return false;
    }
    noteWhereBound();
    watchSocket();
    return true;
}

// The first of the addresses that can be bound becomes the socket; a multicast group that
// cannot be joined refuses the start at once.
bool UdpSource::listenOnFirst(const addrinfo* found, const QString& where) {
    // Keeps the reason of the last address that failed, which is the one reported when none can be
    // bound.
    int error = 0;
    for (const addrinfo* candidate = found; candidate != nullptr; candidate = candidate->ai_next) {
        BoundSocket bound = bindSocket(*candidate);
        if (!bound.socket.valid()) {
            error = bound.error;
            continue;
        }
        if (isMulticastAddress(*candidate->ai_addr)) {
            const MulticastJoin joined =
                joinMulticastGroup(bound.socket.get(), *candidate->ai_addr);
            // Joining on one interface is enough. On refusal the bound socket is closed as `bound`
            // goes out of scope, and later addresses are not tried.
            if (joined.interfaces.empty()) {
                return refuseStart(QStringLiteral("%1: cannot join the multicast group (%2)")
                                       .arg(where, systemText(joined.error)));
            }
            for (const std::string& name : joined.interfaces) {
                joinedInterfaces_ << QString::fromStdString(name);
            }
        }
        socket_ = std::move(bound.socket);
        return true;
    }
    return refuseStart(QStringLiteral("%1: cannot listen (%2)").arg(where, systemText(error)));
}

void UdpSource::noteWhereBound() {
    int granted = 0;
    socklen_t grantedSize = sizeof granted;
    ::getsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &granted, &grantedSize);
    // Linux reports twice the size that was set, counting its own bookkeeping: a full grant of
    // 1048576 reads back as 2097152.
    receiveBufferBytes_ = granted;
    sockaddr_storage address{};
    socklen_t addressSize = sizeof address;
    char numericHost[NI_MAXHOST] = {};
    char numericPort[NI_MAXSERV] = {};
    // Asking the socket itself is what reveals the port the system picked when port 0 was
    // requested.
    if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &addressSize) == 0 &&
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), addressSize, numericHost,
                      sizeof numericHost, numericPort, sizeof numericPort,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        // An IPv6 group is listened for on the wildcard address; the group is what was asked.
        boundAddress_ =
            joinedInterfaces_.isEmpty() ? QString::fromLatin1(numericHost) : endpoint_.host;
        boundPort_ = static_cast<quint16>(std::atoi(numericPort));
    } else {
        boundAddress_ = endpoint_.host;
        boundPort_ = endpoint_.port;
    }
}

void UdpSource::watchSocket() {
    notifier_ = std::make_unique<QSocketNotifier>(socket_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &UdpSource::readDatagrams);
    pauseTimer_.setSingleShot(true);
    pauseTimer_.setInterval(kUdpPauseFlushMilliseconds);
    connect(&pauseTimer_, &QTimer::timeout, this, &UdpSource::flushHeld);
}

// Before a successful start() there is no bound address, and this gives ":0".
QString UdpSource::listeningOn() const {
    return withPort(boundAddress_, boundPort_);
}

void UdpSource::readDatagrams() {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
    // Datagrams left after the limit are not forgotten: the notifier fires again as long as the
    // socket is readable.
    for (int taken = 0; taken < kDatagramsPerWake && !failed_; ++taken) {
        iovec buffer{datagram_.data(), datagram_.size()};
        // Built anew for each call, because recvmsg() overwrites msg_controllen with the length it
        // received.
        msghdr message{};
        message.msg_iov = &buffer;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(socket_.get(), &message, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // An empty queue is the normal end of a wake-up; other errors stop the source.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                fail(QStringLiteral("UDP %1: receive failed (%2)")
                         .arg(listeningOn(), systemText(errno)));
            }
            return;
        }
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SO_RXQ_OVFL) {
                continue;
            }
            std::uint32_t counter = 0;
            std::memcpy(&counter, CMSG_DATA(header), sizeof counter);
            if (counter != dropCounter_) {
                // The kernel's counter is a running total, and unsigned subtraction stays right
                // when it wraps: from 4294967295 to 1 is 2. With 3 dropped before a datagram of
                // 1920 bytes at 48000 Hz, the estimate is 3 * 960 * 8000 / 48000 = 480 samples.
                const std::uint32_t dropped = counter - dropCounter_;
                dropCounter_ = counter;
                droppedDatagrams_ += dropped;
                // The lost datagrams were most likely the size of the one after them.
                lostSamples_ += static_cast<std::int64_t>(dropped) * (got / 2) * kSampleRate /
                                converter_.inputRate();
                // Carries the total so far, not this gap alone, and goes out before the samples
                // that follow the gap.
                emit inputLost(lostSamples_);
            }
        }
        takeBytes(datagram_.data(), static_cast<std::size_t>(got));
        // Restarts the countdown, so flushHeld() runs once the sender has been silent for the
        // whole interval.
        pauseTimer_.start();
    }
}

void UdpSource::flushHeld() {
    // The pause timer may still be running when a receive fails; nothing is delivered after
    // failed() was emitted.
    if (failed_) {
        return;
    }
    // Only the partial block: the samples are the same whichever blocks carry them. The
    // resampler's last milliseconds stay where they are, since ending its stream here would
    // change the samples around a pause that was only a sender's stall.
    cutter_.flush([this](std::span<const std::int16_t> block) { deliver(block); });
}

// The cutter takes bytes, two per sample, and hands complete blocks to deliver(); the rest waits
// in it for more samples or for flushHeld().
void UdpSource::cut(std::span<const std::int16_t> converted) {
    cutter_.push(std::span(reinterpret_cast<const char*>(converted.data()), 2 * converted.size()),
                 [this](std::span<const std::int16_t> block) { deliver(block); });
}

// A datagram of 3 bytes gives one sample and one stray byte; an empty one gives neither. Nothing
// is carried over to the next datagram.
void UdpSource::takeBytes(const unsigned char* bytes, std::size_t count) {
    const std::size_t samples = count / 2;
    strayBytes_ += static_cast<std::int64_t>(count % 2);
    for (std::size_t i = 0; i < samples; ++i) {
        const auto low = static_cast<unsigned>(bytes[2 * i]);
        const auto high = static_cast<unsigned>(bytes[2 * i + 1]);
        // Putting the value together from bytes makes it independent of the machine's byte order:
        // 0x00 then 0x80 is 0x8000, which is -32768.
        samples_[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    if (rawTap_) {
        // The span points into samples_, which the next datagram overwrites, so a tap that keeps
        // samples must copy them.
        rawTap_(std::span<const std::int16_t>(samples_.data(), samples));
    }
    converter_.push(std::span<const std::int16_t>(samples_.data(), samples),
                    [this](std::span<const std::int16_t> converted) { cut(converted); });
}

// Reports the first failure only. The notifier is switched off before the signal goes out, since a
// socket still in error could otherwise wake the event loop again and again.
void UdpSource::fail(const QString& text) {
    if (failed_) {
        return;
    }
    failed_ = true;
    notifier_->setEnabled(false);
    emit failed(text);
}

}  // namespace tarnview
