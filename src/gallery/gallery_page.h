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

// Where a page stands and what else it links.
struct PageSetting {
    std::string title = "Tarnview station";
    std::string pictureBase;  // what the pictures' names are relative to: "../" for a day
    std::size_t thumbnails = kPageThumbnails;  // at most this many thumbnails
    std::vector<std::string> days;             // day folders to link, newest first
};

// The page for these entries, newest first, as `setting` places it.
std::string galleryPage(const std::vector<GalleryEntry>& entries, const PageSetting& setting);

// Text made safe inside HTML text and quoted attribute values.
std::string htmlEscape(std::string_view text);

}  // namespace tarnview
