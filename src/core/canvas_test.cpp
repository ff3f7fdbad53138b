// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnview {
namespace {

using Point = std::pair<int, int>;

// Gathers the coordinates of the pixels that match exactly, so one set comparison shows missing
// points and stray ones together. A shade that is off by one in a channel does not count as a
// match.
std::set<Point> pointsOfColour(const Canvas& canvas, Rgb colour) {
    std::set<Point> points;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixel(x, y) == colour) {
                points.insert({x, y});
            }
        }
    }
    return points;
}

// Every pixel distinct, so a misplaced copy cannot go unnoticed.
Canvas numberedCanvas(int width, int height) {
    Canvas canvas(width, height, kBlack);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The + 1 keeps (0, 0) from being 0, which is black and also what pixel() gives
            // outside the canvas. Values stay distinct while the width is at most 1000; on a 6 x 4
            // canvas they run from 1 to 3006.
            canvas.setPixel(x, y, static_cast<Rgb>(1000 * y + x + 1));
        }
    }
    return canvas;
}

TEST(Canvas, IgnoresPointsOutsideAndReadsThemAsBlack) {
    Canvas canvas(4, 3, kButtonFace);
    canvas.setPixel(-1, 0, kWhite);
    // With row-major storage an unchecked x of 4 would land on (0, 1), a valid pixel, so comparing
    // the exact set of white points also catches a write that wraps into the next row.
    canvas.setPixel(4, 0, kWhite);
    canvas.setPixel(0, 3, kWhite);
    canvas.setPixel(3, 2, kWhite);
    EXPECT_EQ(pointsOfColour(canvas, kWhite), (std::set<Point>{{3, 2}}));
    // 4 x 3 gives 12 pixels, less the one that turned white.
    EXPECT_EQ(pointsOfColour(canvas, kButtonFace).size(), 11U);
    EXPECT_EQ(canvas.pixel(-1, 0), kBlack);
    EXPECT_EQ(canvas.pixel(0, 3), kBlack);
}

TEST(Canvas, FillRectIncludesBothCornersInEitherOrderAndClips) {
    Canvas canvas(5, 4, kWhite);
    // The first corner is the lower right one, so the operation has to order the corners itself
    // before filling 3 x 2 pixels.
    canvas.fillRect(3, 2, 1, 1, kBlack);
    EXPECT_EQ(pointsOfColour(canvas, kBlack),
              (std::set<Point>{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}));
    // INT_MAX as an inclusive edge leaves no room for right + 1 in an int, so clipping has to come
    // before such arithmetic. What remains is row 0, columns 0 to 4: five pixels.
    canvas.fillRect(-10, -10, INT_MAX, 0, kButtonFace);
    EXPECT_EQ(pointsOfColour(canvas, kButtonFace).size(), 5U);
}

// The expected set holds only points on the 8 x 6 canvas, so a case that starts or ends outside
// lists just the visible part of its line.
struct LineCase {
    const char* name;
    int x0, y0, x1, y1;
    std::set<Point> expected;
};

// The expected points follow from max(|dx|, |dy|) steps with the other coordinate rounded. From
// (0, 0) to (4, 2), y runs 0, 0.5, 1, 1.5 and gives 0, 1, 1, 2; the fourth step would be the end
// point and is left out. Clipping must not shift this rounding.
TEST(Canvas, LinesLeaveOutTheEndPointAndClip) {
    // The last two cases guard the arithmetic: one line is two billion steps long with four
    // visible points, and the other has coordinate differences of 2^32 - 1, which do not fit in an
    // int.
    const LineCase cases[] = {
        {"rightwards", 1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"leftwards", 5, 1, 1, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {"downwards", 2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"shallow, half rounds away from the start", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {"steep", 0, 0, 1, 5, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}}},
        {"steep upwards", 4, 5, 3, 0, {{4, 5}, {4, 4}, {4, 3}, {3, 2}, {3, 1}}},
        {"single point", 3, 3, 3, 3, {}},
        {"one step", 3, 3, 4, 4, {{3, 3}}},
        {"across from outside",
         -3,
         2,
         20,
         2,
         {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
        {"ending outside", 6, 3, 6, -9, {{6, 3}, {6, 2}, {6, 1}, {6, 0}}},
        {"entirely outside", -5, -1, 20, -1, {}},
        {"far off the canvas", 2, 3, 3, -2000000000, {{2, 3}, {2, 2}, {2, 1}, {2, 0}}},
        {"full integer range",
         INT_MIN,
         INT_MIN,
         INT_MAX,
         INT_MAX,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
    };
    for (const auto& c : cases) {
        // A fresh canvas for each case keeps the points of one line from counting towards the
        // next.
        Canvas canvas(8, 6, kWhite);
        canvas.drawLine(c.x0, c.y0, c.x1, c.y1, kBlack);
        EXPECT_EQ(pointsOfColour(canvas, kBlack), c.expected) << c.name;
    }
}

struct CopyCase {
    const char* name;
    int sourceX, sourceY, width, height, destX, destY;
};

TEST(Canvas, CopyBlockBehavesAsThroughATemporary) {
    const CopyCase cases[] = {
        {"scroll left by one", 1, 0, 5, 4, 0, 0},
        {"scroll right by one", 0, 0, 5, 4, 1, 0},
        {"scroll up", 0, 2, 6, 2, 0, 0},
        {"scroll down and right", 0, 0, 4, 3, 2, 1},
        {"block reaching off the canvas", 4, 2, 10, 10, 1, 0},
        {"source partly left of the canvas", -2, 0, 4, 2, 3, 1},
        {"destination partly above", 1, 1, 3, 3, 2, -1},
        {"empty", 0, 0, 0, 3, 1, 1},
    };
    constexpr int kWidth = 6;
    constexpr int kHeight = 4;
    for (const auto& c : cases) {
        Canvas canvas = numberedCanvas(kWidth, kHeight);
        // This snapshot plays the part of the temporary: expected values are read from it, never
        // from pixels the copy has already overwritten.
        const Canvas before = canvas;
        canvas.copyBlock(c.sourceX, c.sourceY, c.width, c.height, c.destX, c.destY);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Works backwards from the destination: (i, j) is the offset inside the block and
                // leads to the source pixel. For a source at (-2, 0) copied to (3, 1), pixel (5,
                // 1) has offset (2, 0) and takes (0, 0).
                const int i = x - c.destX;
                const int j = y - c.destY;
                const int fromX = c.sourceX + i;
                const int fromY = c.sourceY + j;
                // A pixel changes only if it lies in the destination block and its source is on
                // the canvas. Otherwise it keeps its old value, rather than taking the black that
                // pixel() would give for an outside source. A width of 0 makes this false
                // everywhere.
                const bool copied = i >= 0 && i < c.width && j >= 0 && j < c.height && fromX >= 0 &&
                                    fromX < kWidth && fromY >= 0 && fromY < kHeight;
                EXPECT_EQ(canvas.pixel(x, y),
                          copied ? before.pixel(fromX, fromY) : before.pixel(x, y))
                    << c.name << " at " << x << "," << y;
            }
        }
    }
}

// 97 source rows go onto 193, so each destination row advances 96 / 192 = half a source row. Even
// offsets hit a source row exactly and odd ones fall midway, where ties go to the even value.
TEST(Canvas, StretchingRowsToTwiceMinusOneCopiesEvenRowsAndAveragesOddOnes) {
    // The picture's enlarged copy: rows 3..99 onto 110..302, columns one to one.
    Canvas canvas(4, 305, kBlack);
    for (int row = 3; row <= 99; ++row) {
        for (int x = 0; x < 4; ++x) {
            // Each channel stays within a byte: red ends at 99, green wraps at 256 and blue falls
            // no lower than 255 - 198 = 57.
            canvas.setPixel(x, row, rgb(row, (7 * row + 5 * x) % 256, 255 - 2 * row));
        }
    }
    const Canvas before = canvas;
    canvas.stretchSmooth(0, 3, 3, 99, 0, 110, 3, 302);
    for (int j = 0; j <= 96; ++j) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(canvas.pixel(x, 110 + 2 * j), before.pixel(x, 3 + j)) << x << "," << j;
        }
    }
    // Source rows 3 and 4: red 3 | 4 -> 3.5 -> 4, green 21 | 28 -> 24.5 -> 24, blue 249 | 247.
    EXPECT_EQ(canvas.pixel(0, 111), rgb(4, 24, 248));
    // Rows 4 and 5, column 1: red 4.5 -> 4, green 33 | 40 -> 36.5 -> 36, blue 246.
    EXPECT_EQ(canvas.pixel(1, 113), rgb(4, 36, 246));
    // Rows 98 and 99: red 98.5 -> 98; green (686 + 15) % 256 = 189 | 196 -> 192.5 -> 192.
    EXPECT_EQ(canvas.pixel(3, 301), rgb(98, 192, 58));
    // Row 303 is the first below the destination, so it shows that the inclusive bottom edge is
    // not overrun.
    EXPECT_EQ(canvas.pixel(0, 303), kBlack);
}

TEST(Canvas, StretchInterpolatesAlongBothAxesAndMirrors) {
    Canvas canvas(5, 4, kBlack);
    canvas.setPixel(0, 0, rgb(0, 100, 200));
    canvas.setPixel(1, 0, rgb(255, 101, 0));
    // Two columns onto three put the middle one at fraction 1 / 2, which exercises a tie in red
    // and in green.
    canvas.stretchSmooth(0, 0, 1, 0, 0, 1, 2, 1);
    EXPECT_EQ(canvas.pixel(0, 1), rgb(0, 100, 200));
    EXPECT_EQ(canvas.pixel(1, 1), rgb(128, 100, 100));  // 127.5 -> 128, 100.5 -> 100
    EXPECT_EQ(canvas.pixel(2, 1), rgb(255, 101, 0));

    // The destination runs from column 4 back to column 3, so the left source pixel must end up on
    // the right.
    canvas.stretchSmooth(0, 0, 1, 0, 4, 2, 3, 2);
    EXPECT_EQ(canvas.pixel(4, 2), rgb(0, 100, 200));
    EXPECT_EQ(canvas.pixel(3, 2), rgb(255, 101, 0));

    // A 2 x 2 block onto 3 x 3: the centre is the mean of all four corners.
    Canvas square(5, 5, kBlack);
    square.setPixel(0, 0, rgb(0, 0, 0));
    square.setPixel(1, 0, rgb(100, 0, 0));
    square.setPixel(0, 1, rgb(0, 100, 0));
    square.setPixel(1, 1, rgb(100, 100, 40));
    // Source and destination do not overlap here, so the results depend only on the four corners.
    // Pixel (4, 3) lies on the right edge and blends just the two right-hand corners, halfway.
    square.stretchSmooth(0, 0, 1, 1, 2, 2, 4, 4);
    EXPECT_EQ(square.pixel(3, 3), rgb(50, 50, 10));
    EXPECT_EQ(square.pixel(4, 3), rgb(100, 50, 20));
    EXPECT_EQ(square.pixel(4, 4), rgb(100, 100, 40));
}

// The stretch written plainly: every destination pixel in row order, both blends, reading the
// live canvas.
void plainStretch(Canvas& canvas, int sourceLeft, int sourceTop, int sourceRight, int sourceBottom,
                  int destLeft, int destTop, int destRight, int destBottom) {
    // near counts source pixels from the starting edge, and fraction is the weight of the pixel
    // after it.
    struct Axis {
        std::int64_t near;
        double fraction;
    };
    // Splitting the product by integer division and remainder keeps whole positions exact, with a
    // fraction of precisely 0. Step 3 of 97 rows onto 193 gives 3 * 96 = 288, and 288 / 192 is 1
    // with remainder 96, so near is 1 and fraction 0.5.
    const auto along = [](std::int64_t step, std::int64_t sourceCount, std::int64_t destCount) {
        // A single destination pixel takes the first source pixel; without this case the division
        // below would be by zero.
        if (destCount == 1) {
            return Axis{0, 0.0};
        }
        const std::int64_t numerator = step * (sourceCount - 1);
        return Axis{numerator / (destCount - 1), static_cast<double>(numerator % (destCount - 1)) /
                                                     static_cast<double>(destCount - 1)};
    };
    // The direction in which an axis is walked; 0 for equal edges, where the only step is step 0.
    const auto sign = [](int value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); };
    const int sourceColumns = std::abs(sourceRight - sourceLeft) + 1;
    const int sourceRows = std::abs(sourceBottom - sourceTop) + 1;
    const int destColumns = std::abs(destRight - destLeft) + 1;
    const int destRows = std::abs(destBottom - destTop) + 1;
    // The order of the loops matters when the rectangles overlap: pixels written earlier are read
    // back as source by later ones, and stretchSmooth has to give the same result.
    for (int k = 0; k < destRows; ++k) {
        const int y = destTop + sign(destBottom - destTop) * k;
        for (int l = 0; l < destColumns; ++l) {
            const int x = destLeft + sign(destRight - destLeft) * l;
            if (x < 0 || x >= canvas.width() || y < 0 || y >= canvas.height()) {
                continue;
            }
            const Axis ay = along(k, sourceRows, destRows);
            const Axis ax = along(l, sourceColumns, destColumns);
            const int y0 = sourceTop + sign(sourceBottom - sourceTop) * static_cast<int>(ay.near);
            // The second neighbour is taken only when it carries weight, so the last step, whose
            // fraction is 0, does not reach past the source edge.
            const int y1 = ay.fraction > 0.0 ? y0 + sign(sourceBottom - sourceTop) : y0;
            const int x0 = sourceLeft + sign(sourceRight - sourceLeft) * static_cast<int>(ax.near);
            const int x1 = ax.fraction > 0.0 ? x0 + sign(sourceRight - sourceLeft) : x0;
            int channels[3];
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                // Reading through pixel() makes source positions off the canvas count as 0 in each
                // channel, which the partly outside source relies on.
                const auto at = [&](int px, int py) {
                    return static_cast<int>((canvas.pixel(px, py) >> shift) & 0xFFU);
                };
                const double top = at(x0, y0) * (1.0 - ax.fraction) + at(x1, y0) * ax.fraction;
                const double bottom = at(x0, y1) * (1.0 - ax.fraction) + at(x1, y1) * ax.fraction;
                // In the default rounding mode nearbyint sends ties to the even value, so 24.5
                // becomes 24 and 3.5 becomes 4. A blend of bytes stays within 0 to 255 and needs
                // no clamping.
                channels[c] = static_cast<int>(
                    std::nearbyint(top * (1.0 - ay.fraction) + bottom * ay.fraction));
            }
            canvas.setPixel(x, y, rgb(channels[0], channels[1], channels[2]));
        }
    }
}

// Corners are inclusive, and either rectangle may list its edges in reverse to ask for mirroring.
struct StretchCase {
    const char* name;
    int sourceLeft, sourceTop, sourceRight, sourceBottom;
    int destLeft, destTop, destRight, destBottom;
};

TEST(Canvas, StretchGivesThePlainFormsPixelsForEveryShape) {
    const StretchCase cases[] = {
        {"frame copy", 0, 3, 255, 99, 0, 110, 255, 302},
        {"rows shrink", 0, 110, 255, 302, 0, 3, 255, 99},
        {"rows equal", 10, 0, 200, 40, 30, 200, 220, 240},
        {"rows mirrored", 0, 99, 255, 3, 0, 110, 255, 302},
        {"one row", 0, 5, 255, 50, 0, 200, 255, 200},
        {"clipped left and bottom", 0, 3, 255, 99, -40, 200, 215, 392},
        {"clipped right and top", 4, 3, 259, 99, 100, -50, 355, 60},
        {"source on the edges", 0, 0, 259, 304, 0, 0, 0, 0},
        {"source partly off", -5, 290, 100, 320, 0, 0, 105, 60},
        {"overlapping", 0, 0, 200, 100, 10, 50, 210, 250},
        {"columns stretched", 0, 3, 127, 99, 0, 110, 255, 302},
        {"columns mirrored", 255, 3, 0, 99, 0, 110, 255, 302},
    };
    // The fixed seed repeats the same pictures on each run, and sharing one generator gives each
    // case different pixels.
    std::mt19937 random(31);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(260, 305, kBlack);
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                // The mask clears the top byte, which rgb() leaves at zero, so pixels keep the
                // 0x00RRGGBB form.
                canvas.setPixel(x, y, static_cast<Rgb>(random()) & 0xFFFFFFU);
            }
        }
        Canvas expected = canvas;
        plainStretch(expected, c.sourceLeft, c.sourceTop, c.sourceRight, c.sourceBottom, c.destLeft,
                     c.destTop, c.destRight, c.destBottom);
        canvas.stretchSmooth(c.sourceLeft, c.sourceTop, c.sourceRight, c.sourceBottom, c.destLeft,
                             c.destTop, c.destRight, c.destBottom);
        // Comparing the whole surface also catches writes outside the destination. The assertion
        // itself prints no case name, hence the trace above.
        ASSERT_TRUE(
            std::equal(canvas.pixels().begin(), canvas.pixels().end(), expected.pixels().begin()));
    }
}

// The box of n characters is 6n + 1 by 9 pixels.
TEST(Canvas, TextIsDarkOnALightBoxThatCoversNothingElse) {
    const std::string message = "Synchronising line 004 ";
    const int boxWidth = 6 * static_cast<int>(message.size()) + 1;
    Canvas canvas(260, 305, kBlack);
    canvas.drawText(5, 84, message);
    int dark = 0;
    int light = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            // For 23 characters the box is 139 pixels wide, covering columns 5 to 143 and rows 84
            // to 92.
            const bool inBox = x >= 5 && x < 5 + boxWidth && y >= 84 && y < 84 + 9;
            if (!inBox) {
                ASSERT_EQ(canvas.pixel(x, y), kBlack) << x << "," << y;
            } else if (canvas.pixel(x, y) == kBlack) {
                ++dark;
            } else {
                EXPECT_EQ(canvas.pixel(x, y), kWhite);
                ++light;
            }
        }
    }
    // More than five dark pixels per character on average, here over 115, even though three of the
    // 23 are spaces.
    EXPECT_GT(dark, 5 * static_cast<int>(message.size()));
    EXPECT_GT(light, dark);
    // The frame of the box is blank all round.
    for (int x = 5; x < 5 + boxWidth; ++x) {
        EXPECT_EQ(canvas.pixel(x, 84), kWhite);
        EXPECT_EQ(canvas.pixel(x, 92), kWhite);
    }
}

TEST(Canvas, TextDiffersOnlyWhereTheCharactersDiffer) {
    Canvas four(200, 12, kWhite);
    Canvas one(200, 12, kWhite);
    four.drawText(0, 0, "Synchronising line 004 ");
    one.drawText(0, 0, "Synchronising line 001 ");
    std::set<int> differingColumns;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 200; ++x) {
            if (four.pixel(x, y) != one.pixel(x, y)) {
                differingColumns.insert(x);
            }
        }
    }
    // Has to stop the test when nothing differs, because begin() and rbegin() of an empty set must
    // not be dereferenced. The set is ordered, so they give the leftmost and rightmost differing
    // columns.
    ASSERT_FALSE(differingColumns.empty());
    // Character 21 has its glyph in columns 127..131.
    EXPECT_GE(*differingColumns.begin(), 127);
    EXPECT_LE(*differingColumns.rbegin(), 131);
}

TEST(Canvas, EveryPrintableCharacterHasItsOwnGlyph) {
    std::vector<std::vector<Rgb>> glyphs;
    for (char c = '!'; c <= '~'; ++c) {
        // 7 x 9 is exactly the box of one character, so no background is left in the stored
        // pixels.
        Canvas canvas(7, 9, kButtonFace);
        canvas.drawText(0, 0, std::string(1, c));
        const auto pixels = canvas.pixels();
        // The pixels are copied because the span refers to a canvas that is destroyed at the end
        // of this pass.
        glyphs.emplace_back(pixels.begin(), pixels.end());
        EXPECT_FALSE(pointsOfColour(canvas, kBlack).empty()) << c;
    }
    for (std::size_t a = 0; a < glyphs.size(); ++a) {
        for (std::size_t b = a + 1; b < glyphs.size(); ++b) {
            EXPECT_NE(glyphs[a], glyphs[b])
                << static_cast<char>('!' + a) << " and " << static_cast<char>('!' + b);
        }
    }
    Canvas control(7, 9, kButtonFace);
    Canvas question(7, 9, kButtonFace);
    control.drawText(0, 0, "\t");
    question.drawText(0, 0, "?");
    // A control character is expected to be drawn as a question mark, not skipped or left blank.
    EXPECT_EQ(pointsOfColour(control, kBlack), pointsOfColour(question, kBlack));
}

}  // namespace
}  // namespace tarnview
