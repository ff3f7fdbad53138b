// SPDX-License-Identifier: GPL-3.0-or-later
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

// One row of `channels`-wide pixels scaled across by `columns` into `out`.
template <typename Value>
void scaleAcross(const std::vector<PictureScaler::Taps>& columns, const Value* in, double* out) {
    for (std::size_t x = 0; x < columns.size(); ++x) {
        const PictureScaler::Taps& column = columns[x];
        for (std::size_t c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (std::size_t k = 0; k < column.weights.size(); ++k) {
                sum += column.weights[k] * in[(static_cast<std::size_t>(column.first) + k) * 3 + c];
            }
            out[x * 3 + c] = sum;
        }
    }
}

}  // namespace

PictureScaler::PictureScaler(int sourceWidth, int sourceHeight, int width, int height)
    : sumDownFirst_(sourceHeight > sourceWidth),
      width_(width),
      height_(height),
      sumsPerRow_(static_cast<std::size_t>(sumDownFirst_ ? sourceWidth : width) * 3),
      columns_(axisTaps(sourceWidth, width)),
      rows_(axisTaps(sourceHeight, height)),
      scaledRow_(sumDownFirst_ ? 0 : static_cast<std::size_t>(width) * 3),
      sums_(static_cast<std::size_t>(height) * sumsPerRow_) {}

void PictureScaler::addRow(int y, std::span<const std::uint8_t> rgb) {
    // The output rows' taps move down monotonically, so those a source row feeds are found from
    // the first one still open.
    while (firstOpenRow_ < rows_.size() &&
           rows_[firstOpenRow_].first + static_cast<int>(rows_[firstOpenRow_].weights.size()) <=
               y) {
        ++firstOpenRow_;
    }
    if (!sumDownFirst_) {
        scaleAcross(columns_, rgb.data(), scaledRow_.data());
    }
    for (std::size_t o = firstOpenRow_; o < rows_.size() && rows_[o].first <= y; ++o) {
        const std::size_t k = static_cast<std::size_t>(y - rows_[o].first);
        if (k >= rows_[o].weights.size()) {
            continue;
        }
        const double weight = rows_[o].weights[k];
        double* sums = &sums_[o * sumsPerRow_];
        for (std::size_t i = 0; i < sumsPerRow_; ++i) {
            sums[i] += weight * (sumDownFirst_ ? rgb[i] : scaledRow_[i]);
        }
    }
}

Canvas PictureScaler::result() const {
    Canvas picture(width_, height_, kBlack);
    const auto channel = [](double value) {
        return static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
    };
    std::vector<double> across(static_cast<std::size_t>(width_) * 3);
    for (int y = 0; y < height_; ++y) {
        const double* row = &sums_[static_cast<std::size_t>(y) * sumsPerRow_];
        if (sumDownFirst_) {
            scaleAcross(columns_, row, across.data());
            row = across.data();
        }
        for (int x = 0; x < width_; ++x) {
            const double* pixel = row + static_cast<std::size_t>(x) * 3;
            picture.setPixel(x, y, rgb(channel(pixel[0]), channel(pixel[1]), channel(pixel[2])));
        }
    }
    return picture;
}

}  // namespace tarnview::cli
