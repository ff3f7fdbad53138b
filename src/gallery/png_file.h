// SPDX-License-Identifier: GPL-3.0-or-later
// PNG files of canvas blocks, written whole or not at all: the name appears only when the
// picture is complete, so a viewer, a web server or a program reading the folder never sees
// half a picture.
#pragma once

#include <span>
#include <stdexcept>
#include <string>

#include "core/canvas.h"

namespace tarnview {

struct PngText {
    std::string key;  // a PNG keyword: Latin-1, 1..79 characters
    std::string value;
};

// [left, left + width) x [top, top + height) of a canvas.
struct PixelBlock {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class PngWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Writes the block as `path`, replacing an older file there in one step. Throws PngWriteError
// with a message that starts with the path.
void writePng(const std::string& path, const Canvas& source, PixelBlock block,
              std::span<const PngText> text = {});

// Writes the block as directory/stem.png, or stem-2.png, stem-3.png, ... whichever is free
// when the picture is complete; an existing file is never replaced. Returns the path written.
std::string writeNewPng(const std::string& directory, const std::string& stem, const Canvas& source,
                        PixelBlock block, std::span<const PngText> text = {});

}  // namespace tarnview
