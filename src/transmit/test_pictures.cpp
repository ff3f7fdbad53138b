// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/test_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "transmit/transmitter.h"

namespace tarnview {

namespace {

struct Blob {
    double x;
    double y;
    double radius;
    std::array<double, 3> colour;  // added to the gradient, red, green, blue
};

int toChannel(double value) {
    return static_cast<int>(std::lround(std::clamp(value, 24.0, 232.0)));
}

}  // namespace

Canvas smoothTestPicture() {
    constexpr std::array<Blob, 3> kBlobs = {{
        {36.0, 30.0, 18.0, {70.0, -30.0, -40.0}},
        {92.0, 40.0, 22.0, {-40.0, 50.0, -20.0}},
        {60.0, 72.0, 20.0, {-30.0, -20.0, 70.0}},
    }};
    Canvas picture(kSourceWidth, kSourceHeight, kBlack);
    for (int y = 0; y < kSourceHeight; ++y) {
        for (int x = 0; x < kSourceWidth; ++x) {
            // A gradient from dark at the top left to light at the bottom right.
            const double base = 70.0 + 0.6 * x + 0.5 * y;
            std::array<double, 3> channel = {base, base + 10.0, base - 10.0};
            for (const Blob& blob : kBlobs) {
                const double dx = (x - blob.x) / blob.radius;
                const double dy = (y - blob.y) / blob.radius;
                const double weight = std::exp(-(dx * dx + dy * dy));
                for (int c = 0; c < 3; ++c) {
                    channel[c] += weight * blob.colour[c];
                }
            }
            picture.setPixel(
                x, y, rgb(toChannel(channel[0]), toChannel(channel[1]), toChannel(channel[2])));
        }
    }
    return picture;
}

Canvas colourBars() {
    constexpr int kLevel = 191;  // 75 % of 255
    constexpr std::array<Rgb, 8> kBars = {rgb(kLevel, kLevel, kLevel), rgb(kLevel, kLevel, 0),
                                          rgb(0, kLevel, kLevel),      rgb(0, kLevel, 0),
                                          rgb(kLevel, 0, kLevel),      rgb(kLevel, 0, 0),
                                          rgb(0, 0, kLevel),           rgb(0, 0, 0)};
    Canvas picture(kSourceWidth, kSourceHeight, kBlack);
    constexpr int kBarWidth = kSourceWidth / static_cast<int>(kBars.size());
    for (int x = 0; x < kSourceWidth; ++x) {
        picture.fillRect(x, 0, x, kSourceHeight - 1, kBars[x / kBarWidth]);
    }
    return picture;
}

namespace {

// The card's darkest and lightest channel values. Beyond them a saturated colour asks for colour
// differences beyond the largest discriminator value (full blue needs 130 of 127), and the
// receiver clips its decoded channels at 0 and 255, so noise would only ever pull them one way.
constexpr int kCardLow = 24;
constexpr int kCardHigh = 232;
constexpr Rgb kCardDark = rgb(kCardLow, kCardLow, kCardLow);
constexpr Rgb kCardLight = rgb(kCardHigh, kCardHigh, kCardHigh);
constexpr Rgb kCardBackground = rgb(96, 96, 96);

// A packet carries one pair of colour differences for its three lines, so bars and steps end
// where packets do: a packet holding both bars and the grey below them would tint that grey.
constexpr int kBarRows = 5 * kLinesPerPacket;                   // rows 0..14
constexpr int kStepsTop = kSourceHeight - 5 * kLinesPerPacket;  // rows 81..95
constexpr double kRingCentreX = 63.5;                           // the middle of the card
constexpr double kRingCentreY = 47.5;
constexpr double kRingRadius = 28.0;  // to the middle of the 2-pixel ring
constexpr int kGratingTop = 20;       // three blocks of 17 rows, 2 rows apart
constexpr int kGratingBlockRows = 17;
constexpr int kGratingBlockStep = 19;
constexpr int kUprightLeft = 4;  // columns 4..31
constexpr int kLyingLeft = 96;   // columns 96..123
constexpr int kGratingColumns = 28;

// 5 x 7 glyphs, one byte a row, the leftmost pixel in bit 4: only the letters of the name.
struct Glyph {
    char letter;
    std::array<std::uint8_t, 7> rows;
};
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr std::array<Glyph, 8> kFont = {{
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'N', {0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001, 0b10001}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
}};

const Glyph& glyphOf(char letter) {
    const auto* found = std::find_if(kFont.begin(), kFont.end(), [letter](const Glyph& glyph) {
        return glyph.letter == letter;
    });
    if (found == kFont.end()) {
        throw std::logic_error(std::string("no glyph for ") + letter);
    }
    return *found;
}

// Light letters on a dark box, the box two pixels wider than the text all round; (left, top) is
// the first letter's top-left pixel.
void drawName(Canvas& card, std::string_view name, int left, int top) {
    const int width = static_cast<int>(name.size()) * (kGlyphWidth + 1) - 1;
    card.fillRect(left - 2, top - 2, left + width + 1, top + kGlyphHeight + 1, kCardDark);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const Glyph& glyph = glyphOf(name[i]);
        const int glyphLeft = left + static_cast<int>(i) * (kGlyphWidth + 1);
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int column = 0; column < kGlyphWidth; ++column) {
                if (((glyph.rows[row] >> (kGlyphWidth - 1 - column)) & 1U) != 0) {
                    card.setPixel(glyphLeft + column, top + row, kCardLight);
                }
            }
        }
    }
}

// Light and dark lines `width` pixels wide, across (upright) or along (lying) the lines of the
// picture, filling the block.
void drawGrating(Canvas& card, int left, int top, int width, bool upright) {
    for (int y = top; y < top + kGratingBlockRows; ++y) {
        for (int x = left; x < left + kGratingColumns; ++x) {
            const int across = upright ? x - left : y - top;
            card.setPixel(x, y, (across / width) % 2 == 0 ? kCardLight : kCardDark);
        }
    }
}

}  // namespace

Canvas testCard() {
    Canvas card(kSourceWidth, kSourceHeight, kCardBackground);

    // The colours of colourBars, at the card's two levels.
    constexpr int kH = kCardHigh;
    constexpr int kL = kCardLow;
    constexpr std::array<Rgb, 8> kBars = {rgb(kH, kH, kH), rgb(kH, kH, kL), rgb(kL, kH, kH),
                                          rgb(kL, kH, kL), rgb(kH, kL, kH), rgb(kH, kL, kL),
                                          rgb(kL, kL, kH), rgb(kL, kL, kL)};
    constexpr int kBarWidth = kSourceWidth / static_cast<int>(kBars.size());
    for (std::size_t bar = 0; bar < kBars.size(); ++bar) {
        const int left = static_cast<int>(bar) * kBarWidth;
        card.fillRect(left, 0, left + kBarWidth - 1, kBarRows - 1, kBars[bar]);
    }

    constexpr int kSteps = 8;
    constexpr int kStepWidth = kSourceWidth / kSteps;
    for (int step = 0; step < kSteps; ++step) {
        const int level = static_cast<int>(std::lround(
            kCardLow + static_cast<double>(step * (kCardHigh - kCardLow)) / (kSteps - 1)));
        card.fillRect(step * kStepWidth, kStepsTop, (step + 1) * kStepWidth - 1, kSourceHeight - 1,
                      rgb(level, level, level));
    }

    constexpr std::array<int, 3> kLineWidths = {1, 2, 4};
    for (std::size_t block = 0; block < kLineWidths.size(); ++block) {
        const int top = kGratingTop + static_cast<int>(block) * kGratingBlockStep;
        drawGrating(card, kUprightLeft, top, kLineWidths[block], true);
        drawGrating(card, kLyingLeft, top, kLineWidths[block], false);
    }

    for (int y = 0; y < kSourceHeight; ++y) {
        for (int x = 0; x < kSourceWidth; ++x) {
            const double distance = std::hypot(x - kRingCentreX, y - kRingCentreY);
            if (std::abs(distance - kRingRadius) <= 1.0) {
                card.setPixel(x, y, kCardLight);
            }
        }
    }

    constexpr std::string_view kName = "TARNVIEW";
    constexpr int kNameWidth = static_cast<int>(kName.size()) * (kGlyphWidth + 1) - 1;
    drawName(card, kName, (kSourceWidth - kNameWidth) / 2, (kSourceHeight - kGlyphHeight) / 2);
    return card;
}

Canvas demoPicture() {
    return testCard();
}

std::optional<Canvas> builtInPicture(std::string_view name) {
    if (name == "smooth") {
        return smoothTestPicture();
    }
    if (name == "bars") {
        return colourBars();
    }
    if (name == "card") {
        return testCard();
    }
    return std::nullopt;
}

}  // namespace tarnview
