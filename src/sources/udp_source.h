// SPDX-License-Identifier: GPL-3.0-or-later
// Live audio from the network: raw signed 16-bit little-endian mono samples in UDP datagrams,
// as SDR programs send them, at any rate, delivered as the receiver's 8000 Hz blocks of 1024.
#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "audio_files/raw_rate_converter.h"
#include "sources/block_cutter.h"
#include "sources/sample_source.h"

class QSocketNotifier;
struct addrinfo;

namespace tarnview {

// Where SDR programs send by default when nothing else is said.
inline constexpr char kDefaultUdpHost[] = "127.0.0.1";
// The socket's receive queue: about 10 s of 48 kHz audio waits there while the receiver is
// busy (the system may grant less; what it grants is in receiveBufferBytes()).
inline constexpr int kUdpReceiveBufferBytes = 1 << 20;
// A sender that pauses this long has most likely ended a transmission: the partial block the
// source holds goes to the receiver, so the last packet is not left waiting for datagrams that
// may never come.
inline constexpr int kUdpPauseFlushMilliseconds = 500;

struct UdpEndpoint {
    QString host;  // a name or numeric address, IPv6 without brackets
    quint16 port = 0;
};

// "PORT", "HOST:PORT" or "[IPV6]:PORT"; a multicast group as HOST is joined. The host defaults to
// kDefaultUdpHost and port 0 asks the system for a free one. Empty on a malformed text, with the
// reason in *error.
std::optional<UdpEndpoint> parseUdpEndpoint(const QString& text, QString* error);

// A socket's descriptor, closed with the object: every way out of setting a socket up, early
// returns included, closes the ones not kept.
class SocketDescriptor {
  public:
    SocketDescriptor() = default;
    explicit SocketDescriptor(int descriptor) : descriptor_(descriptor) {}
    SocketDescriptor(SocketDescriptor&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1)) {}
    SocketDescriptor& operator=(SocketDescriptor&& other) noexcept;
    SocketDescriptor(const SocketDescriptor&) = delete;
    SocketDescriptor& operator=(const SocketDescriptor&) = delete;
    ~SocketDescriptor();

    bool valid() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }

  private:
    int descriptor_ = -1;
};

class UdpSource : public SampleSource {
    Q_OBJECT

  public:
    // inputRate: the sender's sample rate in Hz; rawRateProblem() must accept it (the
    // constructor throws std::invalid_argument otherwise).
    UdpSource(UdpEndpoint endpoint, int inputRate, QObject* parent = nullptr);
    ~UdpSource() override;

    // Binds the socket. False, with errorText() naming the address and the reason, when the
    // host cannot be resolved or the port cannot be listened on (in use, not ours, ...).
    bool start() override;

    // After start(): "127.0.0.1:7355", "[::1]:7355", with the port the system picked for 0.
    QString listeningOn() const;
    quint16 port() const { return boundPort_; }
    // For a multicast group, the interfaces it was joined on ("lo", "eth0"); else empty.
    const QStringList& joinedInterfaces() const { return joinedInterfaces_; }
    int inputRate() const { return converter_.inputRate(); }
    // Sees the raw samples, at the input rate, before they are converted.
    void setRawTap(BlockSink tap) { rawTap_ = std::move(tap); }
    int receiveBufferBytes() const { return receiveBufferBytes_; }
    // Datagrams the system dropped because the receive queue was full.
    std::int64_t droppedDatagrams() const { return droppedDatagrams_; }
    // Last bytes of odd-length datagrams, dropped: every datagram holds whole samples, so a
    // stray byte is a fault of that datagram alone and must not shift the ones after it.
    std::int64_t strayBytes() const { return strayBytes_; }

  private:
    bool listenOnFirst(const addrinfo* found, const QString& where);
    void noteWhereBound();
    void watchSocket();
    void readDatagrams();
    void takeBytes(const unsigned char* bytes, std::size_t count);
    void cut(std::span<const std::int16_t> converted);
    void flushHeld();
    void fail(const QString& text);

    UdpEndpoint endpoint_;
    RawRateConverter converter_;
    BlockSink rawTap_;
    BlockCutter cutter_;
    SocketDescriptor socket_;  // declared before its notifier, which must go first
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer pauseTimer_;
    QString boundAddress_;
    quint16 boundPort_ = 0;
    QStringList joinedInterfaces_;
    int receiveBufferBytes_ = 0;
    std::vector<unsigned char> datagram_;
    std::vector<std::int16_t> samples_;
    std::uint32_t dropCounter_ = 0;
    std::int64_t droppedDatagrams_ = 0;
    std::int64_t strayBytes_ = 0;
    std::int64_t lostSamples_ = 0;  // at 8000 Hz, estimated from the dropped datagrams' sizes
    bool failed_ = false;
};

}  // namespace tarnview
