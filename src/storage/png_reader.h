// SPDX-License-Identifier: GPL-3.0-or-later
// The one reader of the PNG pictures the programs take in: a station's own pictures for its
// daily video, a picture to transmit, the test photographs. Each caller gives the most pixels
// it will take, and that is checked against the header before anything is decoded, so a small
// file that declares a huge picture costs nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnview {

struct PngPicture {
    int width = 0;
    int height = 0;
    int channels = 0;                   // samples a pixel: 1 grey, 2 grey and alpha, 3, 4
    std::vector<std::uint8_t> samples;  // 8 bits each, top row first, no padding
};

enum class PngSamples {
    kRgb,       // colour, whatever the file holds
    kAsStored,  // the file's own channels: grey is not made three times larger
};

enum class PngFault {
    kNotPng,    // no PNG header could be read
    kTooLarge,  // more pixels than the caller takes; width and height are the header's
    kDamaged,   // the header was read, the picture was not
};

class PngError : public std::runtime_error {
  public:
    PngError(PngFault fault, const std::string& reason, int width = 0, int height = 0)
        : std::runtime_error(reason), fault_(fault), width_(width), height_(height) {}
    PngFault fault() const { return fault_; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    PngFault fault_;
    int width_;
    int height_;
};

// Reads a whole picture of at most `mostPixels` pixels from `file`, or throws PngError with
// the library's reason.
PngPicture readPng(std::FILE* file, std::int64_t mostPixels, PngSamples samples);

// The same from the file at `path`.
PngPicture readPngFile(const std::string& path, std::int64_t mostPixels, PngSamples samples);

}  // namespace tarnview
