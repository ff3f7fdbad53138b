#include "cli/picture_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tarnview::cli {

namespace {

// The taps of every output index along one axis of `source` pixels scaled to `target`.
std::vector<PictureScaler::Taps> axisTaps(int source, int target) {
    std::vector<PictureScaler::Taps> taps(static_cast<std::size_t>(target));
    const double step = static_cast<double>(source) / target;  // source pixels per output pixel
    for (int o = 0; o < target; ++o) {
        PictureScaler::Taps& tap = taps[static_cast<std::size_t>(o)];
        if (step >= 1.0) {
            // Shrinking: the output pixel covers [begin, end) of the source; pixels cut by an
            // edge count by the part of them it covers.
            const double begin = o * step;
            const double end = std::min(static_cast<double>(source), (o + 1) * step);
            tap.first = static_cast<int>(begin);
            const int last = std::min(source - 1, static_cast<int>(std::ceil(end)) - 1);
            for (int s = tap.first; s <= last; ++s) {
                const double covered =
                    std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
                tap.weights.push_back(covered / step);
            }
        } else {
            // Growing: between the two source pixel centres either side of this one's centre.
            const double centre = std::clamp((o + 0.5) * step - 0.5, 0.0, source - 1.0);
            tap.first = static_cast<int>(centre);
            const double fraction = centre - tap.first;
            tap.weights.push_back(1.0 - fraction);
            if (tap.first + 1 < source) {
                tap.weights.push_back(fraction);
            }
        }
    }
    return taps;
}

}  // namespace

PictureScaler::PictureScaler(int sourceWidth, int sourceHeight, int width, int height)
    : width_(width),
      height_(height),
      columns_(axisTaps(sourceWidth, width)),
      rows_(axisTaps(sourceHeight, height)),
      scaledRow_(static_cast<std::size_t>(width) * 3),
      sums_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {}

void PictureScaler::addRow(int y, std::span<const std::uint8_t> rgb) {
    for (int x = 0; x < width_; ++x) {
        const Taps& column = columns_[static_cast<std::size_t>(x)];
        for (std::size_t c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (std::size_t k = 0; k < column.weights.size(); ++k) {
                sum +=
                    column.weights[k] * rgb[(static_cast<std::size_t>(column.first) + k) * 3 + c];
            }
            scaledRow_[static_cast<std::size_t>(x) * 3 + c] = sum;
        }
    }
    // A source row feeds the few output rows whose taps reach it.
    for (int o = 0; o < height_; ++o) {
        const Taps& row = rows_[static_cast<std::size_t>(o)];
        const int k = y - row.first;
        if (k < 0 || k >= static_cast<int>(row.weights.size())) {
            continue;
        }
        const double weight = row.weights[static_cast<std::size_t>(k)];
        double* sums = &sums_[static_cast<std::size_t>(o) * static_cast<std::size_t>(width_) * 3];
        for (std::size_t i = 0; i < scaledRow_.size(); ++i) {
            sums[i] += weight * scaledRow_[i];
        }
    }
}

Canvas PictureScaler::result() const {
    Canvas picture(width_, height_, kBlack);
    const auto channel = [](double value) {
        return static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
    };
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const double* pixel =
                &sums_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                        static_cast<std::size_t>(x)) *
                       3];
            picture.setPixel(x, y, rgb(channel(pixel[0]), channel(pixel[1]), channel(pixel[2])));
        }
    }
    return picture;
}

}  // namespace tarnview::cli
