// SPDX-License-Identifier: GPL-3.0-or-later
// index.html of the station's picture folder: a page with nothing from elsewhere (no scripts,
// fonts or styles fetched) that shows the newest picture large and the others as thumbnails,
// newest first. The list is in the page itself, so it shows what was there when written even
// opened from disk; served by any web server it polls frames.json and follows new frames
// without a reload.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gallery/frames_json.h"

namespace tarnview {

// Thumbnails on the page at most: a station that keeps every picture would otherwise make a
// page no browser wants to open. frames.json still lists them all.
inline constexpr std::size_t kPageThumbnails = 500;

// How often the page asks for frames.json; a frame takes about 10 s.
inline constexpr int kPagePollMilliseconds = 3000;

// The page for these entries, newest first.
std::string galleryPage(const std::vector<GalleryEntry>& entries);

// The same with links to the day folders that hold the older pictures, newest first.
std::string galleryPage(const std::vector<GalleryEntry>& entries,
                        const std::vector<std::string>& days);

// A day folder's page, YYYY-MM-DD/index.html: every picture of the day as a thumbnail, newest
// first, one line each between the head and the tail, so that a picture is added or removed
// by copying the other lines. The pictures are in the folder above. Opened from disk or
// served, it shows what was there when written.
std::string dayPageHead(const std::string& day, std::size_t count);
std::string dayPageItem(const GalleryEntry& entry);  // one line, "<li>...</li>\n"
std::string_view dayPageTail();

// Text made safe inside HTML text and quoted attribute values.
std::string htmlEscape(std::string_view text);

}  // namespace tarnview
