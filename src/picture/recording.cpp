// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/recording.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <utility>

#include "picture/recording_file.h"

namespace tarnview {

namespace {

// Same-second suffixes tried before giving up; far more starts than a person can press.
constexpr int kMaxCopies = 1000;
// Room for any label the recorder writes; longer file names are cut.
constexpr int kLabelBytes = 512;

// Writes all of the buffer through short writes and interruptions; returns 0 or an errno.
int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Each pass offers only what is left: if the first call takes 100000 of 196616 bytes, the
        // second starts at offset 100000 and asks for 96616.
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        // A zero return sets no errno and makes no progress, so without this exit the loop could
        // spin forever.
        if (written == 0) {
            return EIO;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace

LocalTime systemLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 11 become 2024 and 12.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string recordingFileName(const LocalTime& start, int copy) {
    char name[64];
    const int length =
        std::snprintf(name, sizeof name, "NBTV_%02d-%02d-%04d_%02d%02d%02d", start.month, start.day,
                      start.year, start.hour, start.minute, start.second);
    std::string result(name, static_cast<std::size_t>(length));
    if (copy > 1) {
        result += "-" + std::to_string(copy);
    }
    return result + ".tv";
}

// record_ keeps this size for good: writeFrameRecord views it as a span of exactly kRecordBytes
// and writes all of it.
Recorder::Recorder() : clock_(systemLocalTime), record_(kRecordBytes) {}

Recorder::~Recorder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void Recorder::setClock(LocalClock clock) {
    clock_ = std::move(clock);
}

void Recorder::setDirectory(std::string directory) {
    directory_ = std::move(directory);
}

void Recorder::setFixedPath(std::string path) {
    fixedPath_ = std::move(path);
}

// Returns an open descriptor, or -1 with errno telling why. name and path_ are set before each
// open, so a failed attempt can still be named in the label.
int Recorder::createNamedFile(std::string& name) {
    // O_EXCL: a file that already exists is never opened, so nothing saved can be emptied.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    constexpr mode_t kMode = 0666;
    if (!fixedPath_.empty()) {
        name = fixedPath_;
        path_ = fixedPath_;
        return ::open(path_.c_str(), kFlags, kMode);
    }
    const LocalTime start = clock_();
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        name = recordingFileName(start, copy);
        path_ = directory_.empty() ? name : (std::filesystem::path(directory_) / name).string();
        const int fd = ::open(path_.c_str(), kFlags, kMode);
        // Only a taken name is worth another suffix; a missing folder or denied access would fail
        // the same way for each copy, so it is returned at once.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    // errno is still EEXIST here from the last open, and startRecording reports that.
    return -1;
}

void Recorder::startRecording() {
    closeFile();
    std::string name;
    const int fd = createNamedFile(name);
    // Taken before the assignments below, which may change errno; it has meaning only when fd is
    // negative.
    const int error = errno;
    recordFileName_.assign(name);
    if (fd < 0) {
        failRecording("cannot create", error, false);
        return;
    }
    fd_ = fd;
    label_.assign("0 frames saved to " + name);
    recordingOn_ = true;
    framesSaved_ = 0;
}

void Recorder::stopRecording() {
    closeFile();
}

void Recorder::toggleRecording() {
    // A failure also clears recordingOn_, so the next press after one starts a new file instead of
    // stopping.
    if (!recordingOn_) {
        startRecording();
        return;
    }
    stopRecording();
    framesSaved_ = 0;
}

void Recorder::closeFile() {
    recordingOn_ = false;
    if (fd_ < 0) {
        return;
    }
    // fd_ is already -1 when close runs, so failRecording cannot close the same descriptor number
    // a second time.
    if (::close(std::exchange(fd_, -1)) != 0) {
        failRecording("cannot close", errno, false);
    }
}

void Recorder::writeFrameRecord(const Canvas& picture) {
    if (fd_ < 0) {
        return;
    }
    if (skipNextFrame_) {
        skipNextFrame_ = false;
        return;
    }
    encodeFrameRecord(picture, std::span<std::uint8_t, kRecordBytes>(record_.data(), kRecordBytes));
    const int error = writeAll(fd_, record_);
    if (error != 0) {
        // A record cut short would shift every later reader; keep whole records only.
        const auto wholeBytes = static_cast<off_t>(framesSaved_) * static_cast<off_t>(kRecordBytes);
        // With two frames saved the file is cut to 2 * 196616 = 393232 bytes. framesSaved_ counts
        // up only after a full write, so it marks the last whole record.
        if (::ftruncate(fd_, wholeBytes) != 0) {
            failRecording("cannot cut back the partial record of", errno, false);
            return;
        }
        failRecording("cannot write", error, true);
        return;
    }
    ++framesSaved_;
    const std::string_view name = recordFileName_.view();
    char text[kLabelBytes];
    // The leading blank is the sign position of a count that is never negative.
    const int length =
        std::snprintf(text, sizeof text, " %d frames saved to %.*s", static_cast<int>(framesSaved_),
                      static_cast<int>(name.size()), name.data());
    assignLabel(text, length);
}

// Turns recording off, closes the file if it is still open and puts the reason in the label. The
// errno comes in as a value because the close here may change it.
void Recorder::failRecording(std::string_view what, int error, bool framesKept) {
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
    recordingOn_ = false;
    ++failures_;
    char kept[48] = "";
    if (framesKept) {
        std::snprintf(kept, sizeof kept, framesSaved_ == 1 ? "; %d frame kept" : "; %d frames kept",
                      static_cast<int>(framesSaved_));
    }
    const std::string_view name = recordFileName_.view();
    // A named file's folder is part of the story: "No such file or directory" is about it.
    const bool inFolder = fixedPath_.empty() && !directory_.empty();
    char text[kLabelBytes];
    const int length = std::snprintf(
        text, sizeof text, "Recording failed: %.*s %.*s%s%s: %s%s", static_cast<int>(what.size()),
        what.data(), static_cast<int>(name.size()), name.data(), inFolder ? " in " : "",
        inFolder ? directory_.c_str() : "", std::strerror(error), kept);
    assignLabel(text, length);
}

void Recorder::assignLabel(const char* text, int length) {
    // snprintf returns the length the full text would have had, or a negative value on error. A
    // 600-character text was cut to 511 in the buffer, so 600 becomes 511, and a negative length
    // gives an empty label.
    label_.assign({text, static_cast<std::size_t>(std::clamp(length, 0, kLabelBytes - 1))});
}

}  // namespace tarnview
