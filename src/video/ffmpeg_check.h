// SPDX-License-Identifier: GPL-3.0-or-later
// How the video module checks what it asks of FFmpeg's libraries, in one place: an error code
// becomes one line, and the options an encoder or muxer is opened with must all be taken.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

struct AVDictionary;

namespace tarnview {

// The library's words for one of its error codes, as "(reason)".
std::string libraryReason(int code);

// Options for an encoder or a muxer, handed over as the dictionary its open call takes back
// with whatever it did not know.
class LibraryOptions {
  public:
    LibraryOptions(std::initializer_list<std::pair<const char*, const char*>> options);
    ~LibraryOptions();
    LibraryOptions(const LibraryOptions&) = delete;
    LibraryOptions& operator=(const LibraryOptions&) = delete;

    AVDictionary** dictionary() { return &dictionary_; }

    // After the open call: the names of the options it left, "a, b", or nothing. An option
    // left is one the library in use does not know, and its setting would be lost silently.
    std::string left() const;

  private:
    AVDictionary* dictionary_ = nullptr;
};

}  // namespace tarnview
