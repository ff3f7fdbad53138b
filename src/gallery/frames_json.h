// SPDX-License-Identifier: GPL-3.0-or-later
// The station's list of saved frames as frames.json: written for the gallery page and for
// people's own scripts, read back when the station starts again in the same folder.
#pragma once

#include <functional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace tarnview {

struct GalleryEntry {
    std::string time;      // ISO 8601 UTC, "2026-12-17T12:13:31Z"
    std::string file;      // the picture's name in the folder, "tarnview-20261217T121331Z.png"
    double quality = 0.0;  // mean training agreement of the frame's packets, percent
    double carrierHz = 0.0;
    double clockCorrection = 0.0;
    double frequencyOffsetHz = 0.0;  // what the frequency offset label showed
};

// The value of an offset label as the window shows it ("= -6.4Hz", with or without the
// "Frequency offset " caption), whatever the locale; 0 for a text without a number. Text fields
// carry this number, never the label's text.
double frequencyOffsetOf(std::string_view label);

class FramesJsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// {"frames": [ {...}, ... ]} with the entries in the given order (newest first), one a line.
// Numbers carry the precision of the PNG text fields, so reading and writing again changes
// nothing.
std::string framesJson(const std::vector<GalleryEntry>& entries);

// The line of one entry in that list, without the two spaces before it or anything after:
// {"time": ..., "frequencyOffsetHz": ...}
std::string framesJsonLine(const GalleryEntry& entry);

// The same with the day folders that hold the older pictures' lists, newest first, after the
// frames: {"frames": [...], "days": ["2026-12-17", ...]}.
std::string framesJson(const std::vector<GalleryEntry>& entries,
                       const std::vector<std::string>& days);

// The entries of a frames.json. Throws FramesJsonError with the reason when the text is not
// JSON, not of that shape, or names a file that is not a picture of ours directly in the
// folder (the list decides what pruning deletes, so it must never reach beyond the pictures).
std::vector<GalleryEntry> parseFramesJson(std::string_view text);

// The same read from a stream, handing each entry to `take` in the list's order as soon as it
// is read, so that a caller keeping only some of them needs memory for those alone. What is
// not an entry is read past without being kept, and texts and numbers longer than any of
// ours are refused, so a list of any size and shape is read in a few kilobytes. On
// FramesJsonError the entries handed over so far are not to be trusted.
void readFramesJson(std::streambuf& in, const std::function<void(GalleryEntry&&)>& take);

// True for "tarnview-<anything without a slash>.png".
bool isGalleryPictureName(std::string_view name);

// The text as a JSON string literal, quotes included; <, > and & escaped too, so the literal
// can stand inside HTML as well.
std::string jsonString(std::string_view text);

}  // namespace tarnview
