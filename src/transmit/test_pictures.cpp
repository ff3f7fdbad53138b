#include "transmit/test_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>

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

Canvas demoPicture() {
    return smoothTestPicture();
}

std::optional<Canvas> builtInPicture(std::string_view name) {
    if (name == "smooth") {
        return smoothTestPicture();
    }
    if (name == "bars") {
        return colourBars();
    }
    return std::nullopt;
}

}  // namespace tarnview
