// SPDX-License-Identifier: GPL-3.0-or-later
// The text fields of a PNG file, read back without decoding the picture: a station that finds
// a picture of its own it never listed (saved just before a crash or while the disk was full)
// lists it with the facts the picture carries.
#pragma once

#include <string>
#include <vector>

#include "gallery/png_file.h"

namespace tarnview {

// The uncompressed text fields before the image data. False when the file cannot be opened or
// is not a PNG file; a file made to be hostile costs at most a few kilobytes to look at.
bool readPngText(const std::string& path, std::vector<PngText>& text);

}  // namespace tarnview
