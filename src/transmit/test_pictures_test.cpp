// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/test_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>
#include <vector>

#include "engine/receiver.h"
#include "picture/decoded_frame.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

constexpr int kLow = 24;
constexpr int kHigh = 232;
constexpr Rgb kBackground = rgb(96, 96, 96);
constexpr Rgb kLight = rgb(kHigh, kHigh, kHigh);
constexpr Rgb kDark = rgb(kLow, kLow, kLow);

// White, yellow, cyan, green, magenta, red, blue, black: 16 columns each, rows 0..14.
constexpr std::array<Rgb, 8> kBarColours = {rgb(kHigh, kHigh, kHigh), rgb(kHigh, kHigh, kLow),
                                            rgb(kLow, kHigh, kHigh),  rgb(kLow, kHigh, kLow),
                                            rgb(kHigh, kLow, kHigh),  rgb(kHigh, kLow, kLow),
                                            rgb(kLow, kLow, kHigh),   rgb(kLow, kLow, kLow)};
constexpr int kStepRow = 88;  // the steps fill rows 81..95, 16 columns each
constexpr double kRingX = 63.5;
constexpr double kRingY = 47.5;
constexpr int kNameLeft = 40;  // TARNVIEW: 8 glyphs of 5 x 7 one column apart, 47 x 7
constexpr int kNameTop = 44;
constexpr int kNameWidth = 47;

bool sameCanvas(const Canvas& a, const Canvas& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::ranges::equal(a.pixels(), b.pixels());
}

int lumaOf(Rgb colour) {
    return (redOf(colour) + greenOf(colour) + blueOf(colour)) / 3;
}

// Mean of one channel over an inclusive block; channel 0 red, 1 green, 2 blue.
double blockMean(const Canvas& picture, int left, int top, int right, int bottom, int channel) {
    double sum = 0.0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const Rgb colour = picture.pixel(x, y);
            sum += channel == 0 ? redOf(colour) : channel == 1 ? greenOf(colour) : blueOf(colour);
        }
    }
    return sum / ((right - left + 1) * (bottom - top + 1));
}

double greyMean(const Canvas& picture, int left, int top, int right, int bottom) {
    return (blockMean(picture, left, top, right, bottom, 0) +
            blockMean(picture, left, top, right, bottom, 1) +
            blockMean(picture, left, top, right, bottom, 2)) /
           3.0;
}

TEST(TestCard, IsTheDemoAndTheBuiltInCardAndStaysWithinTheColourMatrixRange) {
    const Canvas card = testCard();
    ASSERT_EQ(card.width(), kSourceWidth);
    ASSERT_EQ(card.height(), kSourceHeight);
    EXPECT_TRUE(sameCanvas(demoPicture(), card));
    const auto builtIn = builtInPicture("card");
    ASSERT_TRUE(builtIn.has_value());
    EXPECT_TRUE(sameCanvas(*builtIn, card));
    EXPECT_FALSE(builtInPicture("Card").has_value());

    for (const Rgb colour : card.pixels()) {
        for (const int channel : {redOf(colour), greenOf(colour), blueOf(colour)}) {
            ASSERT_GE(channel, kLow);
            ASSERT_LE(channel, kHigh);
        }
    }
}

TEST(TestCard, BarsAndGreyStepsFillWholePacketsOfRows) {
    const Canvas card = testCard();
    for (int bar = 0; bar < 8; ++bar) {
        for (const int x : {16 * bar, 16 * bar + 15}) {
            EXPECT_EQ(card.pixel(x, 0), kBarColours[bar]) << bar;
            EXPECT_EQ(card.pixel(x, 14), kBarColours[bar]) << bar;
            EXPECT_EQ(card.pixel(x, 15), kBackground) << bar;
        }
    }
    int previous = -1;
    for (int step = 0; step < 8; ++step) {
        const Rgb colour = card.pixel(16 * step + 8, kStepRow);
        EXPECT_EQ(redOf(colour), greenOf(colour));
        EXPECT_EQ(greenOf(colour), blueOf(colour));
        EXPECT_GT(redOf(colour), previous) << step;
        previous = redOf(colour);
        EXPECT_EQ(card.pixel(16 * step, 81), colour);
        EXPECT_EQ(card.pixel(16 * step + 15, 95), colour);
        EXPECT_EQ(card.pixel(16 * step, 80), kBackground);
    }
    EXPECT_EQ(card.pixel(0, kStepRow), kDark);
    EXPECT_EQ(card.pixel(127, kStepRow), kLight);
}

TEST(TestCard, RingIsLightAndBackgroundLiesInsideAndOutsideIt) {
    const Canvas card = testCard();
    // Away from the name's box, which crosses the ring's inside near 0 and 180 degrees.
    for (int degrees = 30; degrees < 360; degrees += 15) {
        if (degrees % 180 < 30 || degrees % 180 > 150) {
            continue;
        }
        const double angle = degrees * std::numbers::pi / 180.0;
        const auto at = [&](double radius) {
            return card.pixel(static_cast<int>(std::lround(kRingX + radius * std::cos(angle))),
                              static_cast<int>(std::lround(kRingY - radius * std::sin(angle))));
        };
        EXPECT_EQ(at(28.0), kLight) << degrees;
        EXPECT_EQ(at(23.0), kBackground) << degrees;
        EXPECT_EQ(at(32.0), kBackground) << degrees;
    }
}

TEST(TestCard, NameStandsLightOnADarkBox) {
    const Canvas card = testCard();
    // T: the top bar and the stem in its middle column.
    for (int x = kNameLeft; x < kNameLeft + 5; ++x) {
        EXPECT_EQ(card.pixel(x, kNameTop), kLight) << x;
    }
    for (int y = kNameTop + 1; y < kNameTop + 7; ++y) {
        EXPECT_EQ(card.pixel(kNameLeft + 2, y), kLight) << y;
        EXPECT_EQ(card.pixel(kNameLeft + 1, y), kDark) << y;
        EXPECT_EQ(card.pixel(kNameLeft + 3, y), kDark) << y;
    }
    // Every glyph has light pixels and a dark column after it; the box frames the text.
    for (int glyph = 0; glyph < 8; ++glyph) {
        const int left = kNameLeft + 6 * glyph;
        int lit = 0;
        for (int y = kNameTop; y < kNameTop + 7; ++y) {
            for (int x = left; x < left + 5; ++x) {
                lit += card.pixel(x, y) == kLight ? 1 : 0;
            }
            EXPECT_EQ(card.pixel(left + 5, y), kDark) << glyph;
        }
        EXPECT_GE(lit, 9) << glyph;  // I, the thinnest, has 9
    }
    for (int x = kNameLeft - 2; x < kNameLeft + kNameWidth + 2; ++x) {
        EXPECT_EQ(card.pixel(x, kNameTop - 2), kDark) << x;
        EXPECT_EQ(card.pixel(x, kNameTop + 8), kDark) << x;
        EXPECT_EQ(card.pixel(x, kNameTop - 3), kBackground) << x;
    }
    // W, the last letter: its middle stroke in rows 3..5, its two lower tips in row 6.
    const int w = kNameLeft + 42;
    EXPECT_EQ(card.pixel(w + 2, kNameTop + 4), kLight);
    EXPECT_EQ(card.pixel(w + 1, kNameTop + 6), kLight);
    EXPECT_EQ(card.pixel(w + 2, kNameTop + 6), kDark);
}

TEST(TestCard, GratingsAlternateAtOneTwoAndFourPixels) {
    const Canvas card = testCard();
    struct Block {
        int top;
        int width;
    };
    for (const Block block : {Block{20, 1}, Block{39, 2}, Block{58, 4}}) {
        // Upright lines on the left, columns 4..31: light first, changing every `width` columns.
        for (int i = 0; i < 28; ++i) {
            const Rgb expected = (i / block.width) % 2 == 0 ? kLight : kDark;
            EXPECT_EQ(card.pixel(4 + i, block.top + 8), expected) << block.width << " " << i;
        }
        // Lying lines on the right, columns 96..123: changing every `width` rows.
        for (int i = 0; i < 17; ++i) {
            const Rgb expected = (i / block.width) % 2 == 0 ? kLight : kDark;
            EXPECT_EQ(card.pixel(110, block.top + i), expected) << block.width << " " << i;
        }
        EXPECT_EQ(card.pixel(3, block.top), kBackground);
        EXPECT_EQ(card.pixel(32, block.top), kBackground);
        EXPECT_EQ(card.pixel(95, block.top), kBackground);
        EXPECT_EQ(card.pixel(124, block.top), kBackground);
        EXPECT_EQ(card.pixel(4, block.top - 1), kBackground);
        EXPECT_EQ(card.pixel(4, block.top + 17), kBackground);
    }
}

// The card sent by our transmitter and decoded by the receiver, clean: the last of three frames,
// with the sender starting at packet 3 so that the frames line up without a click.
Canvas receivedCard() {
    const Canvas card = testCard();
    const std::vector<std::int16_t> audio =
        transmitFrames(card, 3, TransmitterSettings{.firstPacket = 3});

    struct LastFrame : PacketObserver {
        explicit LastFrame(const Receiver& r) : receiver(r) {}
        void packetCompleted(const PacketReport& report) override {
            if (report.frameCompleted) {
                frames += 1;
                frame = sampleDecodedFrame(receiver.pictureStage().picture());
            }
        }
        const Receiver& receiver;
        int frames = 0;
        Canvas frame{kFrameWidth, kFrameHeight, kBlack};
    };
    Receiver receiver;
    LastFrame last(receiver);
    receiver.setObserver(&last);
    const std::span<const std::int16_t> samples(audio);
    constexpr std::size_t kBlock = 1024;
    for (std::size_t start = 0; start < samples.size(); start += kBlock) {
        receiver.feedBlock(samples.subspan(start, std::min(kBlock, samples.size() - start)));
    }
    EXPECT_EQ(last.frames, 3);
    return last.frame;
}

TEST(TestCard, SurvivesTheTransmitterAndTheReceiver) {
    const Canvas card = testCard();
    const Canvas received = receivedCard();

    ColourError error;
    error.addFrame(card, received);
    std::printf("test card, clean: PSNR %.2f dB, mean colour error %.2f\n", error.psnrDb(),
                error.meanAbsolute());
    EXPECT_GT(error.psnrDb(), 25.0);  // 25.8 measured: sharp edges everywhere

    // Each bar's middle is nearest its own colour of the eight.
    for (int bar = 0; bar < 8; ++bar) {
        const int left = 16 * bar + 4;
        const std::array<double, 3> decoded = {blockMean(received, left, 3, left + 7, 11, 0),
                                               blockMean(received, left, 3, left + 7, 11, 1),
                                               blockMean(received, left, 3, left + 7, 11, 2)};
        int nearest = -1;
        double nearestDistance = 1e9;
        for (int candidate = 0; candidate < 8; ++candidate) {
            const Rgb colour = kBarColours[candidate];
            const double distance =
                std::hypot(decoded[0] - redOf(colour), decoded[1] - greenOf(colour),
                           decoded[2] - blueOf(colour));
            if (distance < nearestDistance) {
                nearest = candidate;
                nearestDistance = distance;
            }
        }
        EXPECT_EQ(nearest, bar);
        EXPECT_LT(nearestDistance, 6.0) << bar;  // within 1.1 measured
    }

    // The grey steps, 30 levels apart, each within 3 of its level (1.0 measured).
    for (int step = 0; step < 8; ++step) {
        const double level = greyMean(received, 16 * step + 4, 84, 16 * step + 11, 92);
        EXPECT_NEAR(level, redOf(card.pixel(16 * step + 8, kStepRow)), 3.0) << step;
    }

    // The name's letters: the pixels sent light are decoded well above those sent dark.
    double lit = 0.0;
    double unlit = 0.0;
    int litCount = 0;
    int unlitCount = 0;
    for (int y = kNameTop; y < kNameTop + 7; ++y) {
        for (int x = kNameLeft; x < kNameLeft + kNameWidth; ++x) {
            const int decoded = lumaOf(received.pixel(x, y));
            if (card.pixel(x, y) == kLight) {
                lit += decoded;
                ++litCount;
            } else {
                unlit += decoded;
                ++unlitCount;
            }
        }
    }
    EXPECT_GT(lit / litCount - unlit / unlitCount, 160.0);  // 175.7 of 208 measured

    // The lying lines, even one row wide, come through whole: each line is sent on its own.
    for (int y = 20; y < 37; ++y) {
        const double level = greyMean(received, 100, y, 119, y);
        EXPECT_NEAR(level, y % 2 == 0 ? kHigh : kLow, 2.0) << y;  // within 0.1 measured
    }

    // Along a line the finest upright lines, one pixel wide, keep most of their contrast
    // (76 % measured, 88 % at two pixels).
    for (const int width : {1, 2}) {
        const int top = width == 1 ? 20 : 39;
        double light = 0.0;
        double dark = 0.0;
        for (int y = top; y < top + 17; ++y) {
            for (int i = 4; i < 24; ++i) {
                ((i / width) % 2 == 0 ? light : dark) += greyMean(received, 4 + i, y, 4 + i, y);
            }
        }
        const double contrast = (light - dark) / (17 * 10) / (kHigh - kLow);
        EXPECT_GT(contrast, width == 1 ? 0.70 : 0.82) << width;
    }
}

}  // namespace
}  // namespace tarnview
