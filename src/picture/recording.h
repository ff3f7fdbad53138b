// SPDX-License-Identifier: GPL-3.0-or-later
// Video recording: appends every completed frame to a new file named after its start time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/canvas.h"
#include "core/fixed_text.h"

namespace tarnview {

struct LocalTime {
    int year = 0;    // four digits
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..60
};

using LocalClock = std::function<LocalTime()>;

LocalTime systemLocalTime();

// "NBTV_" + MM-DD-YYYY + "_" + HHMMSS, with "-2", "-3", ... from the second file of the same
// second (copy 1 has no suffix), + ".tv".
std::string recordingFileName(const LocalTime& start, int copy = 1);

class Recorder {
  public:
    Recorder();  // the one record buffer is allocated here
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void setClock(LocalClock clock);
    // Where named files go; empty for the working directory.
    void setDirectory(std::string directory);
    // Every recording goes to exactly this path, which must not exist yet; empty to go back
    // to named files.
    void setFixedPath(std::string path);

    // Opens a new file (never an existing one) and switches recording on; a file that cannot
    // be created is reported in the label and recording stays off.
    void startRecording();
    // Closes the file and switches recording off; the label and framesSaved keep the last count.
    void stopRecording();
    // What the record button does: start, or stop and clear the count.
    void toggleRecording();

    // Appends the enlarged copy of the picture area as one record. A failed write is
    // reported in the label, cut back to the last whole record and ends the recording.
    // Allocates nothing.
    void writeFrameRecord(const Canvas& picture);
    // For a frame recorded before it was complete (the input stopped in it): its completion,
    // should the input resume within it, is not recorded again. Cleared when a new frame
    // begins instead.
    void skipNextFrameRecord(bool skip) { skipNextFrame_ = skip; }

    // A file is open and takes every completed frame.
    bool recordingOn() const { return recordingOn_; }
    // Whole records in the current file, or in the last one until the next start or toggle.
    std::int32_t framesSaved() const { return framesSaved_; }
    // Name of the current or last file as the label shows it: the fixed path, or the generated
    // name without its folder.
    std::string_view recordFileName() const { return recordFileName_.view(); }
    // Full path of the current or last file; empty before the first recording.
    const std::string& path() const { return path_; }
    // The recorder's news for the status line: frames saved, or what failed.
    std::string_view label() const { return label_.view(); }
    // How many failures the label has reported so far; callers that also log them compare.
    int failures() const { return failures_; }

  private:
    int createNamedFile(std::string& name);
    void closeFile();
    void failRecording(std::string_view what, int error, bool framesKept);
    void assignLabel(const char* text, int length);

    LocalClock clock_;
    std::string directory_;
    std::string fixedPath_;
    std::string path_;
    std::vector<std::uint8_t> record_;
    int fd_ = -1;
    int failures_ = 0;
    LabelText label_;
    bool recordingOn_ = false;
    bool skipNextFrame_ = false;
    std::int32_t framesSaved_ = 0;
    LabelText recordFileName_;
};

}  // namespace tarnview
