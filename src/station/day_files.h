// SPDX-License-Identifier: GPL-3.0-or-later
// A day folder's list and page, YYYY-MM-DD/frames.json and YYYY-MM-DD/index.html, changed by
// copying their lines: a frame added at the top or the oldest pictures taken from the bottom
// costs a pass over the two files and a buffer, never the day's entries in memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "gallery/frames_json.h"

namespace tarnview {

// Writes both files of `day` in `folder` for these entries, newest first.
void writeDayFiles(const std::string& folder, const std::string& day,
                   const std::vector<GalleryEntry>& entries);

// Adds `entry` above the `count` entries the files hold. False, with nothing changed, when the
// files are not as writeDayFiles writes them (the caller then writes them whole).
bool addNewestToDay(const std::string& folder, const std::string& day, const GalleryEntry& entry,
                    std::size_t count);

// Takes the `drop` oldest of the `count` entries away; their pictures' names are added to
// `dropped`. False as above; 0 < drop < count.
bool dropOldestOfDay(const std::string& folder, const std::string& day, std::size_t drop,
                     std::size_t count, std::vector<std::string>& dropped);

// Removes both files, and the folder unless it holds anything else.
void removeDayFiles(const std::string& folder);

}  // namespace tarnview
