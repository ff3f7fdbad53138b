// SPDX-License-Identifier: GPL-3.0-or-later
// Every row and column of the picture area: the live band, the enlarged copy, where the area
// sits in the window and what a click on it means.
#pragma once

#include "core/constants.h"

namespace tarnview {

inline constexpr int kPictureWidth = 260;
inline constexpr int kPictureHeight = 305;

// The live band: one row per picture line, rows 3..98, columns 0..256 (kBandColumns).
inline constexpr int kBandFirstRow = 3;
inline constexpr int kBandRows = kLinesPerPacket * kPacketsPerFrame;  // 96
// Row 99, below the band, is never drawn but belongs to the enlarged copy's source.
inline constexpr int kBandSourceLastRow = kBandFirstRow + kBandRows;

// The enlarged copy: band columns 0..255 and rows 3..99 stretched onto rows 110..302. Column
// 256 of the band is left out.
inline constexpr int kCopyColumns = 2 * kPixelsPerLine;  // 256
inline constexpr int kCopyLastColumn = kCopyColumns - 1;
inline constexpr int kCopyFirstRow = 110;
inline constexpr int kCopyLastRow =
    kCopyFirstRow + 2 * (kBandSourceLastRow - kBandFirstRow);  // 302

// The copy doubles the band's 97 rows exactly onto 193, so copy row kCopyFirstRow + 2y is
// picture line y unchanged, and column 2x is the first of pixel x's two luminance samples.
constexpr int copyRowOfLine(int line) {
    return kCopyFirstRow + 2 * line;
}
constexpr int copyColumnOfPixel(int pixel) {
    return 2 * pixel;
}

// Where the "Synchronising line" message is drawn, over the lower part of the band.
inline constexpr int kMessageX = 5;
inline constexpr int kMessageY = 84;

// The area's top left corner in the window; clicks arrive in window coordinates.
inline constexpr int kPictureLeft = 5;
inline constexpr int kPictureTop = 180;

// Click regions in window coordinates, both ends excluded: the band's rows 1..99 and the
// copy's rows 111..301, columns 0..255 for both.
inline constexpr int kClickColumnsEnd = kCopyColumns;
inline constexpr int kBandClickAbove = kPictureTop;
inline constexpr int kBandClickBelow = kPictureTop + kBandSourceLastRow + 1;  // 280
inline constexpr int kCopyClickAbove = kPictureTop + kCopyFirstRow;           // 290
inline constexpr int kCopyClickBelow = kPictureTop + kCopyLastRow;            // 482
// A click in the copy counts its rows from two above the copy's first, two rows a line, so
// the copy's first row pair reads as line 1.
inline constexpr int kCopyClickOrigin = kCopyClickAbove - 2;  // 288

}  // namespace tarnview
