// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as the station's frames.json, read as a restart in the same folder reads it. Besides
// not crashing, the reader must keep its promises: damage is told by FramesJsonError and by
// nothing else (the station keeps a damaged list aside only on that error), every entry names a
// picture of ours directly in the folder (the list decides what pruning deletes), and a list
// once read writes the same text again however often it is read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/frames_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnview;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<GalleryEntry> entries;
    try {
        entries = parseFramesJson(text);
    } catch (const FramesJsonError&) {
        return 0;
    }
    for (const GalleryEntry& entry : entries) {
        if (!isGalleryPictureName(entry.file)) {
            std::abort();
        }
    }
    // The first writing may round the numbers; from then on nothing changes.
    const std::string written = framesJson(entries);
    std::vector<GalleryEntry> back;
    try {
        back = parseFramesJson(written);
    } catch (const FramesJsonError&) {
        std::abort();  // the station could not read its own list after a restart
    }
    if (back.size() != entries.size() || framesJson(back) != written) {
        std::abort();
    }
    for (std::size_t i = 0; i < back.size(); ++i) {
        if (back[i].time != entries[i].time || back[i].file != entries[i].file) {
            std::abort();
        }
    }
    return 0;
}
