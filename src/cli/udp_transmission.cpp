// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/udp_transmission.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/constants.h"
#include "sources/udp_source.h"
#include "storage/interruption.h"

namespace tarnview::cli {

namespace {

// Sends 16-bit samples as UDP datagrams at the pace at which they would be played. Destination
// resolves the address and owns the socket, and sendPacketsOverUdp gathers packets from the source
// in a buffer, cuts datagrams from it and sleeps until each is due. Deadlines are absolute times
// on the monotonic clock, stepped by later(), so setting the system's clock does not disturb them.
constexpr long kNanosecondsPerSecond = 1'000'000'000;
// At 8000 Hz a sample lasts 125000 ns, so 512 samples last 64000000 ns. Dividing first is exact
// thanks to the assertion below and keeps the intermediate value small.
constexpr long kDatagramNanoseconds = kNanosecondsPerSecond / kSampleRate * kUdpTransmissionSamples;
static_assert(kNanosecondsPerSecond % kSampleRate == 0, "a datagram lasts whole nanoseconds");

// Owns the resolved address list and the socket, both released in the destructor; copying is
// disabled because two copies would release them twice.
class Destination {
  public:
    explicit Destination(const std::string& text) : text_(text) {
        QString problem;
        const std::optional<UdpEndpoint> endpoint =
            parseUdpEndpoint(QString::fromStdString(text), &problem);
        if (!endpoint) {
            throw CommandError("--udp " + problem.toStdString());
        }
        // The parser can return port 0, which is no port to send to.
        if (endpoint->port == 0) {
            throw CommandError("--udp '" + text + "': give the port the station listens on");
        }
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        // The port is already a number, so no service name is looked up.
        hints.ai_flags = AI_NUMERICSERV;
        const std::string host = endpoint->host.toStdString();
        const std::string port = std::to_string(endpoint->port);
        const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &address_);
        if (resolved != 0) {
            // EAI_SYSTEM means the real reason is in errno; other codes have their own texts.
            throw CommandError(
                "--udp '" + text + "': unknown host (" +
                (resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved)) + ")");
        }
        // Uses the first address found, with a socket of the same family, so IPv4 and IPv6 take
        // the same path.
        socket_ = ::socket(address_->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0) {
            // errno is saved before freeaddrinfo can change it. The list is freed by hand because
            // the destructor does not run when the constructor throws.
            const int error = errno;
            ::freeaddrinfo(address_);
            throw CommandError("--udp '" + text + "': " + std::strerror(error));
        }
    }
    ~Destination() {
        ::close(socket_);
        ::freeaddrinfo(address_);
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // Unconnected, so a station that is not listening yet is no error: a transmitter sends
    // whether or not anyone receives.
    void send(std::span<const unsigned char> bytes) const {
        while (::sendto(socket_, bytes.data(), bytes.size(), 0, address_->ai_addr,
                        address_->ai_addrlen) < 0) {
            // A signal that interrupts the call is no failure, so the same datagram is tried
            // again.
            if (errno != EINTR) {
                throw CommandError("--udp '" + text_ + "': send failed (" + std::strerror(errno) +
                                   ")");
            }
        }
    }

  private:
    std::string text_;
    addrinfo* address_ = nullptr;
    int socket_ = -1;
};

timespec later(timespec time, long nanoseconds) {
    time.tv_nsec += nanoseconds;
    // Carries whole seconds over: 980000000 ns plus 64000000 ns becomes one more second and
    // 44000000 ns.
    time.tv_sec += time.tv_nsec / kNanosecondsPerSecond;
    time.tv_nsec %= kNanosecondsPerSecond;
    return time;
}

}  // namespace

void sendPacketsOverUdp(const PacketSource& source, const std::string& destinationText) {
    const Destination destination(destinationText);
    std::array<std::int16_t, kSamplesPerPacket> packet{};
    std::vector<std::int16_t> pending;
    std::array<unsigned char, 2 * kUdpTransmissionSamples> datagram{};
    timespec due{};
    ::clock_gettime(CLOCK_MONOTONIC, &due);
    bool more = true;
    while (!interruptionRequested()) {
        // Packets and datagrams differ in length, so packets are added until a full datagram is
        // ready or the source ends.
        while (more && pending.size() < kUdpTransmissionSamples) {
            more = source(packet);
            if (more) {
                pending.insert(pending.end(), packet.begin(), packet.end());
            }
        }
        // Nothing is left after the refill only when the source has ended, so this is the normal
        // way out.
        if (pending.empty()) {
            return;
        }
        // The last datagram may be shorter than 512 samples; it is sent without padding.
        const std::size_t count =
            std::min(pending.size(), static_cast<std::size_t>(kUdpTransmissionSamples));
        for (std::size_t i = 0; i < count; ++i) {
            // Going through the unsigned type gives the two's complement bits, low byte first on
            // any machine: -2 is 0xFFFE and goes out as FE FF.
            const auto value = static_cast<std::uint16_t>(pending[i]);
            datagram[2 * i] = static_cast<unsigned char>(value & 0xFFU);
            datagram[2 * i + 1] = static_cast<unsigned char>(value >> 8U);
        }
        // Samples beyond this datagram move to the front and open the next one.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
        // Each datagram leaves when its first sample is due, so the pace holds however long the
        // encoding and the sending take.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR &&
               !interruptionRequested()) {
        }
        destination.send(std::span(datagram).first(2 * count));
        // Steps from the previous deadline, not from the present time, so delays do not add up;
        // after a late send the next sleeps return at once until the pace is regained.
        due = later(due, kDatagramNanoseconds);
    }
}

}  // namespace tarnview::cli
