// SPDX-License-Identifier: GPL-3.0-or-later
// A radio on the network: a client of an rtl_tcp server, which streams an RTL dongle's
// interleaved unsigned 8-bit IQ samples and takes 5-byte tuning commands.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "iq/iq_format.h"
#include "sources/radio_source.h"

class QSocketNotifier;

namespace tarnview {

// The complex sample rate asked of the dongle: the lowest it offers that is a whole multiple of
// the receiver's 8000 Hz. Its 480 kB/s suit a server across a slow network, the front end's
// cost is least there, and its ±120 kHz hold the channel with room for the tuning offset.
inline constexpr double kRtlTcpSampleRate = 240000;
// A server that answers nothing for this long, connecting or streaming, has failed.
inline constexpr int kRtlTcpTimeoutMs = 5000;

struct RtlTcpAddress {
    QString host;  // a name or numeric address, IPv6 without brackets
    quint16 port = 0;
};

// "HOST:PORT" or "[IPV6]:PORT". Empty on a malformed text, with the reason in *error.
std::optional<RtlTcpAddress> parseRtlTcpAddress(const QString& text, QString* error);

// The commands that tune the dongle, in the order sent: each 1 byte of command and a 4-byte
// big-endian value.
std::vector<std::uint8_t> rtlTcpTuningCommands(const RadioTuning& tuning, double centreHz,
                                               double sampleRate);

class RtlTcpSource : public RadioSource {
    Q_OBJECT

  public:
    RtlTcpSource(RtlTcpAddress address, RadioTuning tuning, QObject* parent = nullptr);
    ~RtlTcpSource() override;

    // Starts connecting; a refusal, a silent server, a server that is not an rtl_tcp server or
    // one that goes away comes later, as failed().
    bool start() override;

    QString addressText() const;
    // The tuner the server named in its greeting ("R820T"), once it has greeted.
    QString tunerName() const { return tunerName_; }

  private:
    struct Lookup;

    void looked();
    void connectNext();
    void connectionSettled();
    void connected();
    void readAvailable();
    void takeBytes(std::span<const char> bytes);
    void checkAlive();
    static void retire(QSocketNotifier*& notifier);
    void closeSocket();
    void fail(const QString& text);

    RtlTcpAddress address_;
    // Shared with the thread that resolves the name, which may outlive the source.
    std::shared_ptr<Lookup> lookup_;
    // Children of the source: one may be let go inside its own signal, so it goes later.
    QSocketNotifier* lookupDone_ = nullptr;
    std::size_t nextAddress_ = 0;
    int lastError_ = 0;
    int socket_ = -1;
    QSocketNotifier* writable_ = nullptr;
    QSocketNotifier* readable_ = nullptr;
    bool connected_ = false;
    IqConverter converter_{IqFormat::kCu8};
    QTimer watchdog_;
    QElapsedTimer sinceData_;
    std::vector<char> bytes_;
    std::vector<char> greeting_;
    std::vector<std::complex<float>> samples_;
    QString tunerName_;
    bool greeted_ = false;
    bool failed_ = false;
};

}  // namespace tarnview
