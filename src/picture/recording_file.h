// SPDX-License-Identifier: GPL-3.0-or-later
// Layout of the video recording file: a plain sequence of fixed-size frame records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/canvas.h"
#include "picture/picture_area.h"

namespace tarnview {

// A record: int32 LE width, int32 LE height, then height rows of width pixels, top row first,
// each pixel the bytes blue, green, red, 0.
// A record holds the enlarged copy's columns and its first 192 rows (a frame's 96 lines, two
// rows each); the copy's last row, the stretched remains of band row 99, is left out.
inline constexpr int kRecordWidth = kCopyColumns;
inline constexpr int kRecordHeight = 2 * kBandRows;
inline constexpr std::size_t kRecordHeaderBytes = 8;
inline constexpr std::size_t kRecordPixelBytes = 4;
inline constexpr std::size_t kRecordBytes =
    kRecordHeaderBytes + kRecordPixelBytes * kRecordWidth * kRecordHeight;  // 196,616

// Fills the whole record, header included, from picture columns 0..255 and rows 110..301.
void encodeFrameRecord(const Canvas& picture, std::span<std::uint8_t, kRecordBytes> record);

struct RecordedFrame {
    std::vector<Rgb> pixels;  // kRecordWidth * kRecordHeight, top row first

    Rgb pixel(int column, int row) const { return pixels[row * kRecordWidth + column]; }
};

struct RecordingContents {
    std::vector<RecordedFrame> frames;  // every whole record before any damage
    std::string error;                  // empty when the whole file was read cleanly

    bool ok() const { return error.empty(); }
};

// Reads a recording file one record at a time; memory use does not depend on its length.
class RecordingReader {
  public:
    // A file that cannot be opened is reported by error() and gives no records.
    explicit RecordingReader(const std::string& path);
    ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    // For a pipe or FIFO that may stay silent: while data is awaited, `stop` is asked every
    // tenth of a second, and once it answers true the reader ends without an error, the
    // part-record it was reading dropped.
    void setStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }

    // Decodes the next whole record into `frame`; false at the end of the file or at a fault,
    // which error() then describes (an empty file is one).
    bool next(RecordedFrame& frame);

    const std::string& error() const { return error_; }
    bool ok() const { return error_.empty(); }
    std::size_t recordsRead() const { return records_; }

  private:
    std::string path_;
    int fd_ = -1;
    std::vector<std::uint8_t> record_;
    std::size_t records_ = 0;
    std::string error_;
    bool ended_ = false;
    std::function<bool()> stop_;
};

// Reads a whole recording file into memory. An unreadable or empty file, a record whose header is
// not 256 x 192, or a tail shorter than a record gives an error text; the records before the fault
// are still returned.
RecordingContents readFrameRecords(const std::string& path);

}  // namespace tarnview
