// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/ffmpeg_check.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace tarnview {

// Puts FFmpeg's answers into text: libraryReason() words an error code, while LibraryOptions owns
// a dictionary that is filled when constructed, lent by address to an open call that may change
// it, and read back by left().
std::string libraryReason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string("(") + text + ")";
}

LibraryOptions::LibraryOptions(std::initializer_list<std::pair<const char*, const char*>> options) {
    for (const auto& [name, value] : options) {
        av_dict_set(&dictionary_, name, value, 0);
    }
}

LibraryOptions::~LibraryOptions() {
    av_dict_free(&dictionary_);
}

std::string LibraryOptions::left() const {
    std::string names;
    const AVDictionaryEntry* entry = nullptr;
    // Passing the last entry back makes each call continue after it, until nullptr ends the list.
    while ((entry = av_dict_get(dictionary_, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        names += (names.empty() ? "" : ", ") + std::string(entry->key);
    }
    return names;
}

}  // namespace tarnview
