// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/transmitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "frontend/packet_buffer.h"
#include "frontend/preamble.h"
#include "picture/demodulate.h"

namespace tarnview {
namespace {

using Complex = std::complex<double>;

Canvas uniformPicture(Rgb colour) {
    return Canvas(kSourceWidth, kSourceHeight, colour);
}

// The receiver's front end without its bookkeeping: mixed down with the 1500 Hz oscillator and
// filtered with the receive filter centred on audio sample t.
Complex basebandAt(const std::vector<std::int16_t>& audio, int t) {
    Complex sum = 0.0;
    for (int k = 0; k < kFilterTaps; ++k) {
        const int n = t - kFilterTaps / 2 + k;
        const double angle = kTwoPi * static_cast<double>((3 * n) % 16) / 16.0;
        sum += kReceiveFilter[k] * static_cast<double>(audio[n]) * std::polar(1.0, -angle);
    }
    return sum;
}

// The receiver's discriminator between the baseband samples centred on t - 2 and t.
double discriminatorAt(const std::vector<std::int16_t>& audio, int t) {
    const Complex a = basebandAt(audio, t - 2);
    const Complex b = basebandAt(audio, t);
    return 128.0 * (a * std::conj(b)).imag() / std::norm(b);
}

// Audio of three packets; the middle one (starting at 2448) is examined, away from the ends.
std::vector<std::int16_t> threePackets(const Canvas& picture, const TransmitterSettings& settings) {
    Transmitter transmitter(settings);
    std::vector<std::int16_t> audio(3 * kSamplesPerPacket);
    for (int p = 0; p < 3; ++p) {
        transmitter.writePacket(picture,
                                std::span<std::int16_t, kSamplesPerPacket>(
                                    audio.data() + p * kSamplesPerPacket, kSamplesPerPacket));
    }
    return audio;
}

constexpr int kMiddlePacket = kSamplesPerPacket;
constexpr int kSymbolZero = kMiddlePacket + 2;   // centre of preamble symbol 0
constexpr int kPictureZero = kSymbolZero + 320;  // where the receiver takes picture sample 0

TEST(PacketDiscriminatorValues, ReceiverColourMatrixGivesTheColourBack) {
    const Rgb colours[] = {rgb(128, 128, 128), rgb(200, 60, 90),  rgb(30, 180, 220),
                           rgb(24, 24, 24),    rgb(232, 232, 40), rgb(100, 140, 60)};
    for (const Rgb colour : colours) {
        const auto values = packetDiscriminatorValues(uniformPicture(colour), 5);
        const Rgb back = pixelColour(static_cast<float>(values[300]),
                                     static_cast<float>(values[kRedDifferenceStart + 40]),
                                     static_cast<float>(values[kBlueDifferenceStart + 40]), 1.0F);
        EXPECT_NEAR(redOf(back), redOf(colour), 1) << std::hex << colour;
        EXPECT_NEAR(greenOf(back), greenOf(colour), 1) << std::hex << colour;
        EXPECT_NEAR(blueOf(back), blueOf(colour), 1) << std::hex << colour;
    }
}

TEST(PacketDiscriminatorValues, LayoutOfLinesAndColourDifferences) {
    // Packet 2 holds rows 6, 7 and 8; give each row its own grey and pixel 0 and 127 their own
    // red, so every segment is told apart.
    Canvas picture = uniformPicture(rgb(128, 128, 128));
    picture.fillRect(0, 6, 127, 6, rgb(100, 100, 100));
    picture.fillRect(0, 7, 127, 7, rgb(150, 150, 150));
    picture.fillRect(0, 8, 127, 8, rgb(170, 170, 170));
    const auto values = packetDiscriminatorValues(picture, 2);
    auto grey = [](double level) {
        return kRedWeight * level + kGreenWeight * level + kBlueWeight * level;
    };
    EXPECT_DOUBLE_EQ(values[0], grey(-28.0));
    EXPECT_DOUBLE_EQ(values[255], values[0]);
    EXPECT_DOUBLE_EQ(values[256], grey(22.0));
    EXPECT_DOUBLE_EQ(values[512], grey(42.0));
    EXPECT_DOUBLE_EQ(values[766], values[512]);
    // Grey has no colour difference (the float weights sum to 1 within 1e-7): D(767) carries
    // the red difference, not line 3's luminance.
    EXPECT_NEAR(values[767], 0.0, 1e-5);
    EXPECT_NEAR(values[1023], 0.0, 1e-5);

    Canvas reddish = uniformPicture(rgb(128, 128, 128));
    reddish.fillRect(0, 0, 0, 95, rgb(228, 128, 128));
    const auto red = packetDiscriminatorValues(reddish, 0);
    const double luma = 100.0 * kRedWeight;
    EXPECT_NEAR(red[767], (100.0 - luma) / kRedGain, 1e-5);
    EXPECT_NEAR(red[768], 0.0, 1e-5);
    EXPECT_NEAR(red[895], -luma / kBlueGain, 1e-5);
    EXPECT_DOUBLE_EQ(red[1023], red[1022]);
}

TEST(PacketDiscriminatorValues, LimitsToTheLargestValueSent) {
    const auto white = packetDiscriminatorValues(uniformPicture(rgb(255, 255, 255)), 0);
    EXPECT_LE(*std::max_element(white.begin(), white.end()), kMaxDiscriminator);
    const auto blue = packetDiscriminatorValues(uniformPicture(rgb(0, 0, 255)), 0);
    EXPECT_DOUBLE_EQ(blue[kBlueDifferenceStart], kMaxDiscriminator);
}

TEST(Transmitter, RejectsBadSettings) {
    EXPECT_THROW(Transmitter({.firstPacket = 0}), std::invalid_argument);
    EXPECT_THROW(Transmitter({.firstPacket = 33}), std::invalid_argument);
    EXPECT_THROW(Transmitter({.levelDbfs = 0.5}), std::invalid_argument);
    EXPECT_THROW(Transmitter({.levelDbfs = NAN}), std::invalid_argument);
    EXPECT_NO_THROW(Transmitter({.firstPacket = 32, .levelDbfs = 0.0}));
}

TEST(Transmitter, SendsTheFramePacketsCyclically) {
    Transmitter transmitter({.firstPacket = 31});
    const Canvas picture = uniformPicture(kBlack);
    std::vector<std::int16_t> packet(kSamplesPerPacket);
    const std::span<std::int16_t, kSamplesPerPacket> out(packet.data(), kSamplesPerPacket);
    EXPECT_EQ(transmitter.nextPacket(), 31);
    transmitter.writePacket(picture, out);
    EXPECT_EQ(transmitter.nextPacket(), 32);
    transmitter.writePacket(picture, out);
    EXPECT_EQ(transmitter.nextPacket(), 1);
}

TEST(Transmitter, IdleCarrierHasTheRequestedLevel) {
    // A mid-grey picture sends no frequency deviation: the FM part is a plain 1500 Hz carrier.
    const auto audio = threePackets(uniformPicture(rgb(128, 128, 128)), {.levelDbfs = -6.0});
    const double expected = 32767.0 * std::pow(10.0, -6.0 / 20.0);
    const auto first = audio.begin() + kPictureZero + 100;
    const auto peak = std::max_element(first, first + 1600, [](std::int16_t a, std::int16_t b) {
        return std::abs(a) < std::abs(b);
    });
    EXPECT_NEAR(std::abs(*peak), expected, 1.5);
}

TEST(Transmitter, PreambleSymbolsArriveWithoutIntersymbolInterference) {
    const auto audio = threePackets(uniformPicture(rgb(90, 160, 200)), {});
    const auto& symbols = preambleSymbols();
    const Complex reference = basebandAt(audio, kSymbolZero + 4 * 40) * symbols[40];
    // The 43-tap filters leave up to 0.045 of residual interference (their combined pulse is
    // -0.015 five symbols off centre); the reference symbol carries its own share.
    for (int k = 4; k < kPreambleSymbols - 4; ++k) {
        const Complex z =
            basebandAt(audio, kSymbolZero + 4 * k) * std::conj(reference) / std::norm(reference);
        EXPECT_NEAR(z.real(), symbols[k], 0.1) << "symbol " << k;
        EXPECT_NEAR(z.imag(), 0.0, 0.02) << "symbol " << k;
    }
}

// Luminance steps every eight pixels: read two audio samples early or late, the discriminator
// values around every step disagree with what was sent.
double meanLuminanceError(const std::vector<std::int16_t>& audio,
                          const std::array<double, kPictureSamples>& sent, int shift) {
    double sum = 0.0;
    for (int j = 8; j < 760; ++j) {
        sum += std::abs(discriminatorAt(audio, kPictureZero + 2 * j + shift) - sent[j]);
    }
    return sum / (760 - 8);
}

Canvas luminanceSteps() {
    Canvas picture = uniformPicture(kBlack);
    for (int x = 0; x < kSourceWidth; ++x) {
        const int level = 60 + 20 * ((x / 8) % 6);
        picture.fillRect(x, 0, x, kSourceHeight - 1, rgb(level, level, level));
    }
    return picture;
}

// Mean discriminator error for reading 4, 2, 0 audio samples early or 2, 4 late.
std::vector<double> errorsByShift(const TransmitterSettings& settings) {
    const Canvas picture = luminanceSteps();
    const auto audio = threePackets(picture, settings);
    // The middle packet is the frame's second one.
    const auto sent = packetDiscriminatorValues(picture, 1);
    std::vector<double> errors;
    for (int shift = -4; shift <= 4; shift += 2) {
        errors.push_back(meanLuminanceError(audio, sent, shift));
    }
    return errors;
}

TEST(Transmitter, PictureSamplesFallWhereTheReceiverReadsThem) {
    const auto errors = errorsByShift({});
    EXPECT_EQ(std::min_element(errors.begin(), errors.end()) - errors.begin(), 2);
    EXPECT_LT(errors[2], 2.5);
}

TEST(Transmitter, EqualiserAlignmentDelaysThePictureByOnePixel) {
    const auto errors = errorsByShift({.alignForEqualiser = true});
    EXPECT_EQ(std::min_element(errors.begin(), errors.end()) - errors.begin(), 4);
    EXPECT_LT(errors[4], 2.5);
}

TEST(TransmitFrames, WholeFramesOfPackets) {
    const auto audio = transmitFrames(uniformPicture(kWhite), 2, {});
    EXPECT_EQ(audio.size(), std::size_t{2} * kPacketsPerFrame * kSamplesPerPacket);
    EXPECT_TRUE(transmitFrames(uniformPicture(kWhite), 0, {}).empty());
}

}  // namespace
}  // namespace tarnview
