// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/demodulate.h"

#include <algorithm>

#include "core/numeric.h"
#include "core/sample_window.h"
#include "core/signal_format.h"

namespace tarnview {

namespace {

constexpr double kDiscriminatorScale = 128.0;
constexpr std::int64_t kColourOffset = 128;

// Each discriminator value also reads the sample before its own.
constexpr int kDiscriminatorInput = kDemodLength + 1;
constexpr SampleWindow kPictureWindow{"demodulatePicture", "pictureStart", -1, kDiscriminatorInput,
                                      kBasebandBufferLength};

// 64-bit so that the invalid conversion INT32_MIN plus the offset cannot overflow; it lands
// below 0 and gives 0, as a value out of range should.
int limitChannel(std::int32_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value + kColourOffset, 0, 255));
}

}  // namespace

Rgb pixelColour(float y, float redDifference, float blueDifference, float colourSaturation) {
    const double luminance = y;
    const double saturation = colourSaturation;
    const std::int32_t red =
        roundHalfEven(kRedGain * static_cast<double>(redDifference) * saturation + luminance);
    const std::int32_t blue =
        roundHalfEven(kBlueGain * static_cast<double>(blueDifference) * saturation + luminance);
    // Green comes from the already rounded red and blue, so it can differ from them by one
    // even without colour.
    const std::int32_t green = roundHalfEven((luminance - kBlueWeight * static_cast<double>(blue) -
                                              kRedWeight * static_cast<double>(red)) /
                                             kGreenWeight);
    return rgb(limitChannel(red), limitChannel(green), limitChannel(blue));
}

void Demodulator::demodulatePicture(std::span<const ComplexSample, kBasebandBufferLength> source,
                                    std::int32_t pictureStart, std::int32_t videoPolarity,
                                    std::int32_t colourOn) {
    checkSampleWindow(kPictureWindow, pictureStart);
    // D = 128 * polarity * Im(a * conj(b)) / |b|^2: minus the sine of the phase advance from a
    // to b. A zero sample b gives 0/0 and so a value that is not finite, on purpose.
    const double scale = kDiscriminatorScale * static_cast<double>(videoPolarity);
    const std::span<const ComplexSample, kDiscriminatorInput> samples =
        source.subspan(static_cast<std::size_t>(pictureStart - 1)).first<kDiscriminatorInput>();
    for (int j = 0; j < kDemodLength; ++j) {
        const ComplexSample& a = samples[j];
        const ComplexSample& b = samples[j + 1];
        demod_[j] = static_cast<float>(scale * complexMulConjIm(a, b) / complexMulConjRe(b, b));
    }
    // One colour-difference value serves two columns.
    const auto colour = static_cast<double>(colourOn);
    for (int x = 0; x < kBandColumns; ++x) {
        cr_[x] =
            static_cast<float>(static_cast<double>(demod_[kRedDifferenceStart + x / 2]) * colour);
        cb_[x] =
            static_cast<float>(static_cast<double>(demod_[kBlueDifferenceStart + x / 2]) * colour);
    }
}

std::array<Rgb, kLinesPerPacket> Demodulator::columnColours(int x, float colourSaturation) const {
    // Column 256 of a line reads the first sample of the following segment.
    std::array<Rgb, kLinesPerPacket> colours{};
    for (int line = 0; line < kLinesPerPacket; ++line) {
        colours[line] =
            pixelColour(demod_[2 * kPixelsPerLine * line + x], cr_[x], cb_[x], colourSaturation);
    }
    return colours;
}

}  // namespace tarnview
