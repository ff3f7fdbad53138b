// SPDX-License-Identifier: GPL-3.0-or-later
// A small RGB pixel surface: what the picture area and the diagnostic displays draw into.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tarnview {

// Pixels are 0x00RRGGBB.
using Rgb = std::uint32_t;

constexpr Rgb rgb(int red, int green, int blue) {
    return (static_cast<Rgb>(red) << 16) | (static_cast<Rgb>(green) << 8) | static_cast<Rgb>(blue);
}
constexpr int redOf(Rgb colour) {
    return static_cast<int>((colour >> 16) & 0xFFU);
}
constexpr int greenOf(Rgb colour) {
    return static_cast<int>((colour >> 8) & 0xFFU);
}
constexpr int blueOf(Rgb colour) {
    return static_cast<int>(colour & 0xFFU);
}

inline constexpr Rgb kBlack = rgb(0, 0, 0);
inline constexpr Rgb kWhite = rgb(255, 255, 255);
inline constexpr Rgb kButtonFace = rgb(240, 240, 240);  // default background of a graphic area

class Canvas {
  public:
    Canvas(int width, int height, Rgb fill);

    int width() const { return width_; }
    int height() const { return height_; }
    // Row-major, top row first.
    std::span<const Rgb> pixels() const { return pixels_; }

    // Points outside the canvas are ignored by every drawing operation; pixel() gives black there.
    Rgb pixel(int x, int y) const;
    void setPixel(int x, int y, Rgb colour);

    // Inclusive corners.
    void fillRect(int left, int top, int right, int bottom, Rgb colour);

    // One-pixel line from (x0, y0) towards (x1, y1); the end point itself is not set.
    void drawLine(int x0, int y0, int x1, int y1, Rgb colour);

    // Copies the width x height block at (sourceX, sourceY) to (destX, destY); overlapping
    // blocks are copied as if through a temporary, as a scroll needs.
    void copyBlock(int sourceX, int sourceY, int width, int height, int destX, int destY);

    // Stretches the inclusive source rectangle onto the inclusive destination rectangle with
    // linear interpolation between neighbouring source pixels in each direction.
    void stretchSmooth(int sourceLeft, int sourceTop, int sourceRight, int sourceBottom,
                       int destLeft, int destTop, int destRight, int destBottom);

    // Dark text on a light box with its top-left corner at (x, y), in the built-in 8-pixel font.
    void drawText(int x, int y, std::string_view text);

  private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

}  // namespace tarnview
