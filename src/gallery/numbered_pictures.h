// SPDX-License-Identifier: GPL-3.0-or-later
// Numbered pictures in a folder, frame-0001.png and on, as decode and both programs' export of
// a recording write them, so that the window and the command line make the same folder.
#pragma once

#include <string>

#include "core/canvas.h"
#include "picture/recording_file.h"

namespace tarnview {

// directory/prefix-0001.png for number 1.
std::string numberedPng(const std::string& directory, const char* prefix, int number);

// True for prefix-NNNN.png, four or more digits.
bool isNumberedPng(const std::string& name, const char* prefix);

inline constexpr char kExportedFramePrefix[] = "frame";

// The frames of a recording, one record at a time, as folder/frame-NNNN.png numbered from 1.
class FrameExporter {
  public:
    explicit FrameExporter(std::string folder);

    // Writes the record as the next picture. Throws PngWriteError when it cannot; the
    // pictures before it stay.
    void write(const RecordedFrame& record);

    int written() const { return written_; }
    // The picture the next write makes.
    std::string nextPath() const;

  private:
    std::string folder_;
    Canvas frame_;
    int written_ = 0;
};

}  // namespace tarnview
