// SPDX-License-Identifier: GPL-3.0-or-later
// The streaming scaler against a plain two-dimensional area average, for shrinking by whole and
// fractional ratios, and the interpolation when a picture grows.
#include "cli/picture_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tarnview::cli {
namespace {

struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> rgb;  // width x height x 3

    int at(int x, int y, int c) const {
        return rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)) *
                       3 +
                   static_cast<std::size_t>(c)];
    }
};

Picture noise(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Picture picture{width, height, {}};
    picture.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::uint8_t& value : picture.rgb) {
        value = static_cast<std::uint8_t>(byte(random));
    }
    return picture;
}

Canvas scale(const Picture& picture, int width, int height) {
    PictureScaler scaler(picture.width, picture.height, width, height);
    const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
    for (int y = 0; y < picture.height; ++y) {
        scaler.addRow(y, std::span<const std::uint8_t>(
                             picture.rgb.data() + static_cast<std::size_t>(y) * stride, stride));
    }
    return scaler.result();
}

// How much of source pixel s the output pixel o covers, in source pixels.
double coverage(int s, int o, double step) {
    return std::max(0.0,
                    std::min(s + 1.0, (o + 1) * step) - std::max(static_cast<double>(s), o * step));
}

// Every source pixel weighted by the area of it under the output pixel, in one sum.
int plainAreaAverage(const Picture& picture, int ox, int oy, int c, int width, int height) {
    const double stepX = static_cast<double>(picture.width) / width;
    const double stepY = static_cast<double>(picture.height) / height;
    double sum = 0.0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            sum += coverage(x, ox, stepX) * coverage(y, oy, stepY) * picture.at(x, y, c);
        }
    }
    return static_cast<int>(std::lround(sum / (stepX * stepY)));
}

struct Shrink {
    int sourceWidth;
    int sourceHeight;
};

class Shrinking : public ::testing::TestWithParam<Shrink> {};

TEST_P(Shrinking, EqualsThePlainAreaAverage) {
    constexpr int kWidth = 16;
    constexpr int kHeight = 12;
    const Shrink size = GetParam();
    const Picture picture = noise(size.sourceWidth, size.sourceHeight, 7);
    const Canvas scaled = scale(picture, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb pixel = scaled.pixel(x, y);
            const int got[] = {redOf(pixel), greenOf(pixel), blueOf(pixel)};
            for (int c = 0; c < 3; ++c) {
                // Rounding the same sum in another order may differ by one step.
                EXPECT_NEAR(got[c], plainAreaAverage(picture, x, y, c, kWidth, kHeight), 1)
                    << "pixel " << x << "," << y << " channel " << c;
            }
        }
    }
}

// Whole ratios, fractional ones, one axis only, a ratio just above 1, and a strip.
INSTANTIATE_TEST_SUITE_P(Sizes, Shrinking,
                         ::testing::Values(Shrink{32, 24}, Shrink{50, 37}, Shrink{16, 100},
                                           Shrink{17, 13}, Shrink{1000, 12}, Shrink{999, 1001}));

TEST(Growing, InterpolatesBetweenNeighboursAndHoldsTheEdges) {
    // Black on the left, white on the right, grown from 2 x 1 to 8 x 2.
    const Picture picture{2, 1, {0, 0, 0, 255, 255, 255}};
    const Canvas scaled = scale(picture, 8, 2);
    const int expected[] = {0, 0, 32, 96, 159, 223, 255, 255};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(scaled.pixel(x, y), rgb(expected[x], expected[x], expected[x]))
                << "pixel " << x << "," << y;
        }
    }
}

TEST(Growing, OnePixelFillsThePicture) {
    const Picture picture{1, 1, {10, 200, 30}};
    const Canvas scaled = scale(picture, 128, 96);
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 128; ++x) {
            ASSERT_EQ(scaled.pixel(x, y), rgb(10, 200, 30)) << "pixel " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace tarnview::cli
