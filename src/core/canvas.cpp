// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/canvas.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "core/numeric.h"

namespace tarnview {

namespace {

// 5 x 7 glyphs for printable ASCII (space to tilde), one byte per column from the left, bit 0
// the top row.
constexpr char kFirstGlyph = ' ';
constexpr char kLastGlyph = '~';
constexpr char kFallbackGlyph = '?';
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
using Glyph = std::array<std::uint8_t, kGlyphWidth>;
constexpr std::array<Glyph, kLastGlyph - kFirstGlyph + 1> kFont{{
    {0x00, 0x00, 0x00, 0x00, 0x00},  // space
    {0x00, 0x00, 0x5F, 0x00, 0x00},  // !
    {0x00, 0x07, 0x00, 0x07, 0x00},  // "
    {0x14, 0x7F, 0x14, 0x7F, 0x14},  // #
    {0x24, 0x2A, 0x7F, 0x2A, 0x12},  // $
    {0x23, 0x13, 0x08, 0x64, 0x62},  // %
    {0x36, 0x49, 0x55, 0x22, 0x50},  // &
    {0x00, 0x05, 0x03, 0x00, 0x00},  // '
    {0x00, 0x1C, 0x22, 0x41, 0x00},  // (
    {0x00, 0x41, 0x22, 0x1C, 0x00},  // )
    {0x14, 0x08, 0x3E, 0x08, 0x14},  // *
    {0x08, 0x08, 0x3E, 0x08, 0x08},  // +
    {0x00, 0x50, 0x30, 0x00, 0x00},  // ,
    {0x08, 0x08, 0x08, 0x08, 0x08},  // -
    {0x00, 0x60, 0x60, 0x00, 0x00},  // .
    {0x20, 0x10, 0x08, 0x04, 0x02},  // /
    {0x3E, 0x51, 0x49, 0x45, 0x3E},  // 0
    {0x00, 0x42, 0x7F, 0x40, 0x00},  // 1
    {0x42, 0x61, 0x51, 0x49, 0x46},  // 2
    {0x21, 0x41, 0x45, 0x4B, 0x31},  // 3
    {0x18, 0x14, 0x12, 0x7F, 0x10},  // 4
    {0x27, 0x45, 0x45, 0x45, 0x39},  // 5
    {0x3C, 0x4A, 0x49, 0x49, 0x30},  // 6
    {0x01, 0x71, 0x09, 0x05, 0x03},  // 7
    {0x36, 0x49, 0x49, 0x49, 0x36},  // 8
    {0x06, 0x49, 0x49, 0x29, 0x1E},  // 9
    {0x00, 0x36, 0x36, 0x00, 0x00},  // :
    {0x00, 0x56, 0x36, 0x00, 0x00},  // ;
    {0x08, 0x14, 0x22, 0x41, 0x00},  // <
    {0x14, 0x14, 0x14, 0x14, 0x14},  // =
    {0x00, 0x41, 0x22, 0x14, 0x08},  // >
    {0x02, 0x01, 0x51, 0x09, 0x06},  // ?
    {0x32, 0x49, 0x79, 0x41, 0x3E},  // @
    {0x7E, 0x11, 0x11, 0x11, 0x7E},  // A
    {0x7F, 0x49, 0x49, 0x49, 0x36},  // B
    {0x3E, 0x41, 0x41, 0x41, 0x22},  // C
    {0x7F, 0x41, 0x41, 0x22, 0x1C},  // D
    {0x7F, 0x49, 0x49, 0x49, 0x41},  // E
    {0x7F, 0x09, 0x09, 0x09, 0x01},  // F
    {0x3E, 0x41, 0x49, 0x49, 0x7A},  // G
    {0x7F, 0x08, 0x08, 0x08, 0x7F},  // H
    {0x00, 0x41, 0x7F, 0x41, 0x00},  // I
    {0x20, 0x40, 0x41, 0x3F, 0x01},  // J
    {0x7F, 0x08, 0x14, 0x22, 0x41},  // K
    {0x7F, 0x40, 0x40, 0x40, 0x40},  // L
    {0x7F, 0x02, 0x0C, 0x02, 0x7F},  // M
    {0x7F, 0x04, 0x08, 0x10, 0x7F},  // N
    {0x3E, 0x41, 0x41, 0x41, 0x3E},  // O
    {0x7F, 0x09, 0x09, 0x09, 0x06},  // P
    {0x3E, 0x41, 0x51, 0x21, 0x5E},  // Q
    {0x7F, 0x09, 0x19, 0x29, 0x46},  // R
    {0x46, 0x49, 0x49, 0x49, 0x31},  // S
    {0x01, 0x01, 0x7F, 0x01, 0x01},  // T
    {0x3F, 0x40, 0x40, 0x40, 0x3F},  // U
    {0x1F, 0x20, 0x40, 0x20, 0x1F},  // V
    {0x3F, 0x40, 0x38, 0x40, 0x3F},  // W
    {0x63, 0x14, 0x08, 0x14, 0x63},  // X
    {0x07, 0x08, 0x70, 0x08, 0x07},  // Y
    {0x61, 0x51, 0x49, 0x45, 0x43},  // Z
    {0x00, 0x7F, 0x41, 0x41, 0x00},  // [
    {0x02, 0x04, 0x08, 0x10, 0x20},  // backslash
    {0x00, 0x41, 0x41, 0x7F, 0x00},  // ]
    {0x04, 0x02, 0x01, 0x02, 0x04},  // ^
    {0x40, 0x40, 0x40, 0x40, 0x40},  // _
    {0x00, 0x01, 0x02, 0x04, 0x00},  // `
    {0x20, 0x54, 0x54, 0x54, 0x78},  // a
    {0x7F, 0x48, 0x44, 0x44, 0x38},  // b
    {0x38, 0x44, 0x44, 0x44, 0x20},  // c
    {0x38, 0x44, 0x44, 0x48, 0x7F},  // d
    {0x38, 0x54, 0x54, 0x54, 0x18},  // e
    {0x08, 0x7E, 0x09, 0x01, 0x02},  // f
    {0x0C, 0x52, 0x52, 0x52, 0x3E},  // g
    {0x7F, 0x08, 0x04, 0x04, 0x78},  // h
    {0x00, 0x44, 0x7D, 0x40, 0x00},  // i
    {0x20, 0x40, 0x44, 0x3D, 0x00},  // j
    {0x7F, 0x10, 0x28, 0x44, 0x00},  // k
    {0x00, 0x41, 0x7F, 0x40, 0x00},  // l
    {0x7C, 0x04, 0x18, 0x04, 0x78},  // m
    {0x7C, 0x08, 0x04, 0x04, 0x78},  // n
    {0x38, 0x44, 0x44, 0x44, 0x38},  // o
    {0x7C, 0x14, 0x14, 0x14, 0x08},  // p
    {0x08, 0x14, 0x14, 0x18, 0x7C},  // q
    {0x7C, 0x08, 0x04, 0x04, 0x08},  // r
    {0x48, 0x54, 0x54, 0x54, 0x20},  // s
    {0x04, 0x3F, 0x44, 0x40, 0x20},  // t
    {0x3C, 0x40, 0x40, 0x20, 0x7C},  // u
    {0x1C, 0x20, 0x40, 0x20, 0x1C},  // v
    {0x3C, 0x40, 0x30, 0x40, 0x3C},  // w
    {0x44, 0x28, 0x10, 0x28, 0x44},  // x
    {0x0C, 0x50, 0x50, 0x50, 0x3C},  // y
    {0x44, 0x64, 0x54, 0x4C, 0x44},  // z
    {0x00, 0x08, 0x36, 0x41, 0x00},  // {
    {0x00, 0x00, 0x7F, 0x00, 0x00},  // |
    {0x00, 0x41, 0x36, 0x08, 0x00},  // }
    {0x08, 0x04, 0x08, 0x10, 0x08},  // ~
}};

// Each character takes a 6-pixel cell: its glyph and a blank column on its left. The box adds
// a blank column after the last glyph and a blank row above and below, so the text never
// touches whatever the box covers: 6n + 1 by 9 pixels for n characters.
constexpr int kCellWidth = kGlyphWidth + 1;
constexpr int kTextBoxHeight = kGlyphHeight + 2;
constexpr Rgb kTextColour = kBlack;
constexpr Rgb kTextBoxColour = kWhite;

const Glyph& glyphFor(char character) {
    const bool printable = character >= kFirstGlyph && character <= kLastGlyph;
    return kFont[static_cast<std::size_t>((printable ? character : kFallbackGlyph) - kFirstGlyph)];
}

// The steps 0..count-1 of a walk start, start + step, ... (step +1 or -1) that land inside
// 0..limit-1, as an inclusive range; empty when first > last.
struct StepRange {
    std::int64_t first;
    std::int64_t last;
};

StepRange visibleSteps(std::int64_t start, int step, std::int64_t count, int limit) {
    StepRange range{0, count - 1};
    if (step > 0) {
        range.first = std::max(range.first, -start);
        range.last = std::min(range.last, limit - 1 - start);
    } else {
        range.first = std::max(range.first, start - (limit - 1));
        range.last = std::min(range.last, start);
    }
    return range;
}

// round(numerator * ratioTop / ratioBottom) with halves rounded up, for 0 <= numerator and
// ratioTop <= ratioBottom < 2^32; splitting off the quotient keeps every term inside 64 bits.
std::int64_t scaledRoundHalfUp(std::int64_t numerator, std::int64_t ratioTop,
                               std::int64_t ratioBottom) {
    const auto product =
        static_cast<std::uint64_t>(numerator) * static_cast<std::uint64_t>(ratioTop);
    const auto bottom = static_cast<std::uint64_t>(ratioBottom);
    const std::uint64_t quotient = product / bottom;
    const std::uint64_t remainder = product % bottom;
    return static_cast<std::int64_t>(quotient + (2 * remainder >= bottom ? 1 : 0));
}

int signOf(std::int64_t value) {
    return value < 0 ? -1 : 1;
}

// One axis of a stretch: destination step k reads source steps `near` and `near` + 1 (in the
// source's direction) with weight `fraction` on the second.
struct AxisSample {
    std::int64_t near;
    double fraction;
};

AxisSample sampleAxis(std::int64_t destStep, std::int64_t sourceCount, std::int64_t destCount) {
    if (destCount == 1) {
        return {0, 0.0};
    }
    const auto numerator =
        static_cast<std::uint64_t>(destStep) * static_cast<std::uint64_t>(sourceCount - 1);
    const auto denominator = static_cast<std::uint64_t>(destCount - 1);
    return {static_cast<std::int64_t>(numerator / denominator),
            static_cast<double>(numerator % denominator) / static_cast<double>(denominator)};
}

int blendChannel(int topLeft, int topRight, int bottomLeft, int bottomRight, double fractionX,
                 double fractionY) {
    const double top = topLeft * (1.0 - fractionX) + topRight * fractionX;
    const double bottom = bottomLeft * (1.0 - fractionX) + bottomRight * fractionX;
    return roundHalfEven(top * (1.0 - fractionY) + bottom * fractionY);
}

// Rounds a blend of two channels, which lies in 0..255, exactly as roundHalfEven does.
inline int roundChannel(double value) {
    constexpr double kNoFraction = 4503599627370496.0;  // 2^52
    return static_cast<int>((value + kNoFraction) - kNoFraction);
}

inline int blendVertically(int top, int bottom, double weightTop, double fractionY) {
    return roundChannel(top * weightTop + bottom * fractionY);
}

// One output row of a stretch whose columns map one to one. The horizontal blend with fraction 0
// returns the left pixel exactly (p·1 + p·0 = p), so only the vertical blend of blendChannel
// remains, with the same operands and order.
__attribute__((target_clones("avx2", "default"))) void blendRowPair(const Rgb* top,
                                                                    const Rgb* bottom, Rgb* out,
                                                                    std::int64_t count,
                                                                    double fractionY) {
    const double weightTop = 1.0 - fractionY;
    for (std::int64_t l = 0; l < count; ++l) {
        const Rgb upper = top[l];
        const Rgb lower = bottom[l];
        out[l] = rgb(blendVertically(redOf(upper), redOf(lower), weightTop, fractionY),
                     blendVertically(greenOf(upper), greenOf(lower), weightTop, fractionY),
                     blendVertically(blueOf(upper), blueOf(lower), weightTop, fractionY));
    }
}

}  // namespace

Canvas::Canvas(int width, int height, Rgb fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

Rgb Canvas::pixel(int x, int y) const {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) {
        return kBlack;
    }
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
}

void Canvas::setPixel(int x, int y, Rgb colour) {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) {
        return;
    }
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(x)] = colour;
}

void Canvas::fillRect(int left, int top, int right, int bottom, Rgb colour) {
    const int firstX = std::max(std::min(left, right), 0);
    const int lastX = std::min(std::max(left, right), width_ - 1);
    const int firstY = std::max(std::min(top, bottom), 0);
    const int lastY = std::min(std::max(top, bottom), height_ - 1);
    for (int y = firstY; y <= lastY; ++y) {
        for (int x = firstX; x <= lastX; ++x) {
            setPixel(x, y, colour);
        }
    }
}

// Walks the longer axis one pixel per step and puts the shorter axis at the nearest pixel of
// the ideal line, halves rounded away from the start: the pixels Bresenham's algorithm sets.
// The steps are clipped to the canvas before walking, so a line from far outside costs no more
// than one across the canvas.
void Canvas::drawLine(int x0, int y0, int x1, int y1, Rgb colour) {
    const std::int64_t dx = std::int64_t{x1} - x0;
    const std::int64_t dy = std::int64_t{y1} - y0;
    const bool alongX = std::abs(dx) >= std::abs(dy);
    const std::int64_t majorStart = alongX ? x0 : y0;
    const std::int64_t minorStart = alongX ? y0 : x0;
    const std::int64_t majorDelta = alongX ? dx : dy;
    const std::int64_t minorDelta = alongX ? dy : dx;
    const std::int64_t steps = std::abs(majorDelta);
    if (steps == 0) {
        return;
    }
    const int majorStep = signOf(majorDelta);
    const int minorStep = signOf(minorDelta);
    const StepRange range = visibleSteps(majorStart, majorStep, steps, alongX ? width_ : height_);
    for (std::int64_t i = range.first; i <= range.last; ++i) {
        const std::int64_t major = majorStart + majorStep * i;
        const std::int64_t minor =
            minorStart + minorStep * scaledRoundHalfUp(i, std::abs(minorDelta), steps);
        const auto majorPixel = static_cast<int>(major);
        const auto minorPixel = static_cast<int>(minor);
        if (alongX) {
            setPixel(majorPixel, minorPixel, colour);
        } else {
            setPixel(minorPixel, majorPixel, colour);
        }
    }
}

void Canvas::copyBlock(int sourceX, int sourceY, int width, int height, int destX, int destY) {
    // Only offsets whose source and destination both lie on the canvas are copied.
    const std::int64_t firstColumn =
        std::max({std::int64_t{0}, -std::int64_t{sourceX}, -std::int64_t{destX}});
    const std::int64_t endColumn = std::min(
        {std::int64_t{width}, std::int64_t{width_} - sourceX, std::int64_t{width_} - destX});
    const std::int64_t firstRow =
        std::max({std::int64_t{0}, -std::int64_t{sourceY}, -std::int64_t{destY}});
    const std::int64_t endRow = std::min(
        {std::int64_t{height}, std::int64_t{height_} - sourceY, std::int64_t{height_} - destY});
    if (firstColumn >= endColumn || firstRow >= endRow) {
        return;
    }
    const auto rowLength = static_cast<std::size_t>(endColumn - firstColumn);
    auto offsetOf = [this](std::int64_t x, std::int64_t y) {
        return static_cast<std::size_t>(y * width_ + x);
    };
    // Rows are visited away from the direction of travel so no source row is overwritten before
    // it is read; within a row memmove takes care of the overlap.
    const bool downwards = destY > sourceY;
    for (std::int64_t n = 0; n < endRow - firstRow; ++n) {
        const std::int64_t row = downwards ? endRow - 1 - n : firstRow + n;
        std::memmove(&pixels_[offsetOf(destX + firstColumn, destY + row)],
                     &pixels_[offsetOf(sourceX + firstColumn, sourceY + row)],
                     rowLength * sizeof(Rgb));
    }
}

// Bilinear resampling that puts the first and last pixels of the destination on the first and
// last pixels of the source: destination step k samples source position k * (sourceCount - 1) /
// (destCount - 1). Each channel is blended in double precision and rounded to the nearest
// integer, halves to even. Stretching 97 rows onto 193 with the columns one to one therefore
// copies source row j unchanged to destination row 2j and fills row 2j + 1 with the mean of rows
// j and j + 1 (12.5 gives 12, 13.5 gives 14). A rectangle given right-to-left or bottom-to-top
// mirrors the image. Source pixels off the canvas read as black; the two rectangles must not
// overlap, since the destination is written while the source is read.
void Canvas::stretchSmooth(int sourceLeft, int sourceTop, int sourceRight, int sourceBottom,
                           int destLeft, int destTop, int destRight, int destBottom) {
    const std::int64_t sourceColumns = std::abs(std::int64_t{sourceRight} - sourceLeft) + 1;
    const std::int64_t sourceRows = std::abs(std::int64_t{sourceBottom} - sourceTop) + 1;
    const std::int64_t destColumns = std::abs(std::int64_t{destRight} - destLeft) + 1;
    const std::int64_t destRows = std::abs(std::int64_t{destBottom} - destTop) + 1;
    const int sourceStepX = signOf(std::int64_t{sourceRight} - sourceLeft);
    const int sourceStepY = signOf(std::int64_t{sourceBottom} - sourceTop);
    const int destStepX = signOf(std::int64_t{destRight} - destLeft);
    const int destStepY = signOf(std::int64_t{destBottom} - destTop);
    const StepRange rows = visibleSteps(destTop, destStepY, destRows, height_);
    const StepRange columns = visibleSteps(destLeft, destStepX, destColumns, width_);

    // The frame copy: columns one to one, left to right, the source wholly on the canvas and
    // apart from the destination, so no output pixel can feed a later one.
    const bool sourceOnCanvas =
        std::min(sourceLeft, sourceRight) >= 0 && std::max(sourceLeft, sourceRight) < width_ &&
        std::min(sourceTop, sourceBottom) >= 0 && std::max(sourceTop, sourceBottom) < height_;
    const bool apart = std::max(destTop, destBottom) < std::min(sourceTop, sourceBottom) ||
                       std::min(destTop, destBottom) > std::max(sourceTop, sourceBottom) ||
                       std::max(destLeft, destRight) < std::min(sourceLeft, sourceRight) ||
                       std::min(destLeft, destRight) > std::max(sourceLeft, sourceRight);
    if (sourceColumns == destColumns && sourceStepX == 1 && destStepX == 1 && sourceOnCanvas &&
        apart) {
        const auto rowStart = [this](std::int64_t x, std::int64_t y) {
            return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x);
        };
        const std::int64_t count = columns.last - columns.first + 1;
        for (std::int64_t k = rows.first; k <= rows.last && count > 0; ++k) {
            const AxisSample alongY = sampleAxis(k, sourceRows, destRows);
            const std::int64_t y0 = sourceTop + sourceStepY * alongY.near;
            const std::int64_t y1 = alongY.fraction > 0.0 ? y0 + sourceStepY : y0;
            const std::int64_t x0 = sourceLeft + columns.first;
            blendRowPair(&pixels_[rowStart(x0, y0)], &pixels_[rowStart(x0, y1)],
                         &pixels_[rowStart(destLeft + columns.first, destTop + destStepY * k)],
                         count, alongY.fraction);
        }
        return;
    }

    for (std::int64_t k = rows.first; k <= rows.last; ++k) {
        const AxisSample alongY = sampleAxis(k, sourceRows, destRows);
        const auto y0 = static_cast<int>(sourceTop + sourceStepY * alongY.near);
        const int y1 = alongY.fraction > 0.0 ? y0 + sourceStepY : y0;
        for (std::int64_t l = columns.first; l <= columns.last; ++l) {
            const AxisSample alongX = sampleAxis(l, sourceColumns, destColumns);
            const auto x0 = static_cast<int>(sourceLeft + sourceStepX * alongX.near);
            const int x1 = alongX.fraction > 0.0 ? x0 + sourceStepX : x0;
            const Rgb topLeft = pixel(x0, y0);
            const Rgb topRight = pixel(x1, y0);
            const Rgb bottomLeft = pixel(x0, y1);
            const Rgb bottomRight = pixel(x1, y1);
            const int red = blendChannel(redOf(topLeft), redOf(topRight), redOf(bottomLeft),
                                         redOf(bottomRight), alongX.fraction, alongY.fraction);
            const int green = blendChannel(greenOf(topLeft), greenOf(topRight), greenOf(bottomLeft),
                                           greenOf(bottomRight), alongX.fraction, alongY.fraction);
            const int blue = blendChannel(blueOf(topLeft), blueOf(topRight), blueOf(bottomLeft),
                                          blueOf(bottomRight), alongX.fraction, alongY.fraction);
            setPixel(static_cast<int>(destLeft + destStepX * l),
                     static_cast<int>(destTop + destStepY * k), rgb(red, green, blue));
        }
    }
}

void Canvas::drawText(int x, int y, std::string_view text) {
    if (text.empty() || x >= width_ || y >= height_) {
        return;
    }
    const std::int64_t boxRight =
        std::int64_t{x} + kCellWidth * static_cast<std::int64_t>(text.size());
    fillRect(x, y, static_cast<int>(std::min<std::int64_t>(boxRight, width_)),
             y + kTextBoxHeight - 1, kTextBoxColour);
    std::int64_t glyphLeft = std::int64_t{x} + 1;
    for (const char character : text) {
        if (glyphLeft >= width_) {
            break;
        }
        const Glyph& glyph = glyphFor(character);
        for (int column = 0; column < kGlyphWidth; ++column) {
            for (int row = 0; row < kGlyphHeight; ++row) {
                if ((glyph[static_cast<std::size_t>(column)] >> row) & 1U) {
                    setPixel(static_cast<int>(glyphLeft + column), y + 1 + row, kTextColour);
                }
            }
        }
        glyphLeft += kCellWidth;
    }
}

}  // namespace tarnview
