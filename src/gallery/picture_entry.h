// SPDX-License-Identifier: GPL-3.0-or-later
// A saved picture's line in the station's list, rebuilt from the picture itself: its name and
// the text fields every frame's PNG carries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gallery/frames_json.h"

namespace tarnview {

// The entry for folder/name. The facts come from the picture's text fields; what it lacks (a
// picture that cannot be read, a field missing) stays unknown: the time then comes from the
// name, the numbers are NaN, written as null.
GalleryEntry entryFromPicture(const std::string& folder, const std::string& name);

// True for the names the station gives pictures, "tarnview-20261217T121331Z.png" or with a
// suffix, "...Z-2.png": the pictures a station may list and prune without a list naming them.
bool isSavedFrameName(std::string_view name);

// "2026-12-17" for a saved frame's name, the day whose folder lists it; empty for another name.
std::string dayOfPicture(std::string_view name);

// A saved frame's name as a number that sorts as the list does, oldest first (time, then
// suffix); 0 for another name. Eight bytes a picture, where a set of names would take sixty.
std::uint64_t pictureKey(std::string_view name);

// Newer first: by time, and of pictures saved in the same second, the later suffix (-2, -3, ...)
// first, as the list orders them.
bool listedBefore(const GalleryEntry& a, const GalleryEntry& b);

}  // namespace tarnview
