// SPDX-License-Identifier: GPL-3.0-or-later
#include "signal_feeder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <thread>

#include "core/constants.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview::live_test {

namespace {

constexpr int kRate = 8000;
constexpr std::size_t kDatagramSamples = 160;  // 20 ms, as SDR programs send

// The picture of frame `frame`: the smooth test picture rolled sideways by 40 pixels a frame,
// so that a viewer still showing an earlier frame does not look right by chance.
Canvas framePicture(const Canvas& base, int frame) {
    Canvas rolled(base.width(), base.height(), Rgb{});
    const int shift = (40 * frame) % base.width();
    for (int y = 0; y < base.height(); ++y) {
        for (int x = 0; x < base.width(); ++x) {
            rolled.setPixel(x, y, base.pixel((x + shift) % base.width(), y));
        }
    }
    return rolled;
}

}  // namespace

void feedSignal(const FeedPlan& plan, const std::atomic<bool>& stop,
                std::vector<Clock::time_point>& packetEnds) {
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (sender < 0) {
        throw std::runtime_error("no UDP socket");
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(plan.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    const Canvas smooth = smoothTestPicture();
    Canvas picture = framePicture(smooth, 0);
    int frame = 0;
    // Packet 3 first lines the frames up with a receiver that starts with the signal.
    TransmitterSettings settings;
    settings.firstPacket = 3;
    Transmitter transmitter{settings};
    std::array<std::int16_t, kSamplesPerPacket> packet{};
    std::array<unsigned char, 2 * kDatagramSamples> bytes{};

    // Whole packets only, so that every packet sent is one the receiver completes.
    const auto packets = static_cast<std::int64_t>(plan.seconds * kRate / kSamplesPerPacket);
    const std::chrono::duration<double> perSample(1.0 / (kRate * plan.speed));
    const Clock::time_point start = Clock::now();
    std::int64_t sent = 0;
    for (std::int64_t index = 0; index < packets && !stop.load(); ++index) {
        if (index > 0 && transmitter.nextPacket() == 1) {
            picture = framePicture(smooth, ++frame);
        }
        transmitter.writePacket(picture, packet);
        for (std::size_t offset = 0; offset < packet.size(); offset += kDatagramSamples) {
            const std::size_t count = std::min(kDatagramSamples, packet.size() - offset);
            for (std::size_t i = 0; i < count; ++i) {
                const auto value = static_cast<std::uint16_t>(packet[offset + i]);
                bytes[2 * i] = static_cast<unsigned char>(value & 0xFF);
                bytes[2 * i + 1] = static_cast<unsigned char>(value >> 8);
            }
            // Paced by the sample count, not by the last send, so that a late wake-up is made
            // up at once instead of slowing the whole feed.
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(perSample * sent));
            ::sendto(sender, bytes.data(), 2 * count, 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to);
            sent += static_cast<std::int64_t>(count);
        }
        packetEnds.push_back(Clock::now());
    }
    ::close(sender);
}

}  // namespace tarnview::live_test
