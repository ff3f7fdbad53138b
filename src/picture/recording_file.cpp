// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/recording_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnview {

namespace {

// Converts between canvas pixels and the fixed-size records of a recording file, and reads such
// files back. Encoding copies one picture into a caller's buffer; reading fills one record buffer
// from the descriptor, checks the header and then decodes the pixels. RecordingReader moves
// forward only and stays ended after the end of the file, a stop or a fault, while
// readFrameRecords runs it to that point and keeps the frames it got. Integers are built byte by
// byte, so the layout does not depend on the machine's byte order.
void putInt32(std::uint8_t* bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

std::int32_t getInt32(const std::uint8_t* bytes) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        // Widened to unsigned before the shift, since a byte of 128 or more moved by 24 would not
        // fit an int. The bytes 0, 1, 0, 0 give 256.
        bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

constexpr int kStopCheckMilliseconds = 100;

// Reads until the buffer is full or the file ends; returns the bytes read, or -1 on error.
// With a stop check, waits for data in short steps and returns -2 once it answers true.
std::ptrdiff_t readFully(int fd, std::span<std::uint8_t> buffer,
                         const std::function<bool()>& stop) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        if (stop) {
            pollfd input{fd, POLLIN, 0};
            const int ready = ::poll(&input, 1, kStopCheckMilliseconds);
            // Asked after each wait and before the read, so a true answer wins even when data is
            // ready.
            if (stop()) {
                return -2;
            }
            // Nothing to read yet, so wait again. Other results, hang-up and errors included, go
            // on to read, which reports the end or the fault.
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
        }
        const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        // The end of input gives a short count, and next tells a clean end (0) from a cut record
        // (1 to 196615).
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::ptrdiff_t>(done);
}

void decodePixels(const std::uint8_t* bytes, RecordedFrame& frame) {
    frame.pixels.resize(static_cast<std::size_t>(kRecordWidth) * kRecordHeight);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        const std::uint8_t* pixel = bytes + kRecordPixelBytes * i;
        // The file order is blue, green, red, so 3, 2, 1, 0 becomes rgb(1, 2, 3); the fourth byte
        // is not looked at.
        frame.pixels[i] = rgb(pixel[2], pixel[1], pixel[0]);
    }
}

std::string recordNumber(std::size_t wholeRecords) {
    return "record " + std::to_string(wholeRecords + 1) + " (at byte " +
           std::to_string(wholeRecords * kRecordBytes) + ")";
}

}  // namespace

void encodeFrameRecord(const Canvas& picture, std::span<std::uint8_t, kRecordBytes> record) {
    putInt32(record.data(), kRecordWidth);
    putInt32(record.data() + 4, kRecordHeight);
    std::uint8_t* pixel = record.data() + kRecordHeaderBytes;
    for (int row = 0; row < kRecordHeight; ++row) {
        for (int column = 0; column < kRecordWidth; ++column) {
            const Rgb colour = picture.pixel(column, kCopyFirstRow + row);
            pixel[0] = static_cast<std::uint8_t>(blueOf(colour));
            pixel[1] = static_cast<std::uint8_t>(greenOf(colour));
            pixel[2] = static_cast<std::uint8_t>(redOf(colour));
            pixel[3] = 0;
            pixel += kRecordPixelBytes;
        }
    }
}

RecordingReader::RecordingReader(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) {
        error_ = path + ": cannot open: " + std::strerror(errno);
        ended_ = true;
        return;
    }
    record_.resize(kRecordBytes);
}

RecordingReader::~RecordingReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool RecordingReader::next(RecordedFrame& frame) {
    if (ended_) {
        return false;
    }
    const std::ptrdiff_t got = readFully(fd_, record_, stop_);
    const std::size_t whole = records_;
    // Set ahead so that each early return below leaves the reader ended; only a fully decoded
    // record clears it again.
    ended_ = true;
    if (got == -2) {
        return false;
    }
    if (got < 0) {
        error_ = path_ + ": read error in " + recordNumber(whole) + ": " + std::strerror(errno);
        return false;
    }
    if (got == 0) {
        if (whole == 0) {
            error_ = path_ + ": the file is empty, it holds no frame records";
        }
        return false;
    }
    if (static_cast<std::size_t>(got) < kRecordBytes) {
        error_ = path_ + ": damaged tail: " + recordNumber(whole) + " has only " +
                 std::to_string(got) + " of " + std::to_string(kRecordBytes) + " bytes";
        return false;
    }
    const std::int32_t width = getInt32(record_.data());
    const std::int32_t height = getInt32(record_.data() + 4);
    // Pixel positions are fixed for 256 x 192, so another size cannot be decoded, and reading
    // stops here rather than looking for a later good record.
    if (width != kRecordWidth || height != kRecordHeight) {
        error_ = path_ + ": bad header in " + recordNumber(whole) + ": " + std::to_string(width) +
                 " x " + std::to_string(height) + ", expected " + std::to_string(kRecordWidth) +
                 " x " + std::to_string(kRecordHeight);
        return false;
    }
    decodePixels(record_.data() + kRecordHeaderBytes, frame);
    ++records_;
    ended_ = false;
    return true;
}

RecordingContents readFrameRecords(const std::string& path) {
    RecordingContents contents;
    RecordingReader reader(path);
    RecordedFrame frame;
    while (reader.next(frame)) {
        // A copy is stored because the next call decodes into the same frame.
        contents.frames.push_back(frame);
    }
    contents.error = reader.error();
    return contents;
}

}  // namespace tarnview
