// SPDX-License-Identifier: GPL-3.0-or-later
// The files of the station's picture folder as the gallery reads and writes them: text
// replaced in one step, lists read in bounded memory, damaged files kept aside.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

#include "gallery/frames_json.h"

namespace tarnview {

// "(No such file or directory)" for an errno value.
std::string systemReason(int error);

// A file read through a small buffer, remembering a read that failed: a disk error is not
// damage to a list, and must not set the list aside.
class FileReader : public std::streambuf {
  public:
    explicit FileReader(const std::string& path);
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool open() const { return descriptor_ >= 0; }
    int error() const { return error_; }

  protected:
    int_type underflow() override;

  private:
    int descriptor_;
    int error_ = 0;
    std::array<char, 1U << 16U> buffer_{};
};

// A file written piece by piece beside `path`, put in its place in one step by commit() and
// given up when destroyed without it, so that a long file costs a buffer, not its size.
// Throws std::runtime_error naming the file.
class ReplacingFile {
  public:
    explicit ReplacingFile(std::string path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    void write(std::string_view text);
    void commit();

  private:
    static constexpr std::size_t kBufferBytes = 1U << 16U;
    void flush();

    std::string path_;
    std::string target_;
    std::string temporary_;
    int descriptor_ = -1;
    std::string buffer_;
};

// Replaces `path` with `text` in one step. Throws std::runtime_error naming the file.
void writeTextFile(const std::string& path, const std::string& text);

// Makes the folder when missing (not its parents) and checks that it can be written in.
// Throws std::runtime_error naming it.
void makeFolder(const std::string& directory);

// Lists larger than this are no list of ours: a day's holds about 1.5 MB, and the single list
// of an earlier version about 180 MB a million frames (a year and a half in 1 GiB). Reading
// costs the same memory at any size; the limit bounds the time.
inline constexpr std::uintmax_t kLargestList = std::uintmax_t{1} << 30U;

// Reads the list at `path` entry by entry, each handed to `take`. Returns false, with `damage`
// saying why, when the file is not a list of ours (too large included); a missing file is an
// empty list. Throws std::runtime_error naming the file when it cannot be read at all (a disk
// error is not damage).
bool readListFile(const std::string& path, const std::function<void(GalleryEntry&&)>& take,
                  std::string& damage);

// Renames `path` to <path>.damaged-<UTC time>[-N], never replacing a file; returns the new name
// (without the folder). Throws std::runtime_error naming the file when it cannot.
std::string keepAside(const std::string& path, const std::string& reason);

}  // namespace tarnview
