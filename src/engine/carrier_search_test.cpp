// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/carrier_search.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "frontend/resampler.h"
#include "transmit/channel.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

using PacketAudio = std::array<double, kSamplesPerPacket>;

double phaseStepOf(double carrierHz) {
    return kTwoPi * carrierHz / kSampleRate;
}

// Two packets of a transmission whose carrier is offsetHz away from the nominal one, from
// `start` samples into it, as the receiver hands them on.
std::array<PacketAudio, 2> receivedPackets(double offsetHz, int start) {
    const std::vector<std::int16_t> audio =
        simulateChannel(transmitFrames(smoothTestPicture(), 1, TransmitterSettings{}),
                        {.snrDb = 30.0, .carrierOffsetHz = offsetHz, .seed = 4});
    std::array<PacketAudio, 2> packets{};
    for (int n = 0; n < 2 * kSamplesPerPacket; ++n) {
        packets[n / kSamplesPerPacket][n % kSamplesPerPacket] = audio[start + n] / kSampleScale;
    }
    return packets;
}

struct OffsetCase {
    double offsetHz;  // of the received carrier from the nominal 1500 Hz
    double tunedHz;
    int start;  // where in the packet the two packets begin
    double found;
};

TEST(CarrierSearch, MeasuresTheOffsetFromTheTunedCarrierWithinItsRange) {
    const OffsetCase cases[] = {
        {0.0, kNominalCarrierHz, 0, 0.0},
        {-37.0, kNominalCarrierHz, 1000, -37.0},
        {150.0, kNominalCarrierHz, 2447, 150.0},
        {-200.0, kNominalCarrierHz, 600, -200.0},
        {240.0, kNominalCarrierHz, 1800, 240.0},
        {-50.0, 1600.0, 300, -150.0},  // tuned above: the offset counts from the tuning
        {0.0, 1270.0, 300, 230.0},     // as far as hands-free tunes
        // Beyond 250 Hz the turn between segments passes half a cycle: 270 reads as -230.
        {270.0, kNominalCarrierHz, 300, -230.0},
    };
    for (const OffsetCase& c : cases) {
        CarrierSearch search;
        for (const PacketAudio& packet : receivedPackets(c.offsetHz, c.start)) {
            search.takePacket(packet);
        }
        const CarrierFinding finding = search.search(phaseStepOf(c.tunedHz));
        EXPECT_NEAR(finding.offsetHz, c.found, 1.5) << c.offsetHz << " from " << c.tunedHz;
        EXPECT_GT(finding.peakToMean, 8.0) << c.offsetHz << " from " << c.tunedHz;
    }
}

TEST(CarrierSearch, NoiseStandsOutLittleAndSilenceNotAtAll) {
    CarrierSearch search;
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.1);
    for (int trial = 0; trial < 5; ++trial) {
        PacketAudio packet;
        for (int repeat = 0; repeat < 2; ++repeat) {
            for (double& sample : packet) {
                sample = noise(random);
            }
            search.takePacket(packet);
        }
        EXPECT_LT(search.search(phaseStepOf(kNominalCarrierHz)).peakToMean, 6.0) << trial;
    }

    const PacketAudio silence{};
    search.takePacket(silence);
    search.takePacket(silence);
    const CarrierFinding finding = search.search(phaseStepOf(kNominalCarrierHz));
    EXPECT_EQ(finding.peakToMean, 0.0);
    EXPECT_EQ(finding.offsetHz, 0.0);
}

TEST(CarrierSearch, LooksAtTheLastTwoPacketsOnly) {
    CarrierSearch search;
    for (const PacketAudio& packet : receivedPackets(100.0, 500)) {
        search.takePacket(packet);
    }
    EXPECT_GT(search.search(phaseStepOf(kNominalCarrierHz)).peakToMean, 8.0);
    const PacketAudio silence{};
    search.takePacket(silence);
    search.takePacket(silence);
    EXPECT_EQ(search.search(phaseStepOf(kNominalCarrierHz)).peakToMean, 0.0);
}

}  // namespace
}  // namespace tarnview
