// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/iq_file_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio_files/audio_file.h"
#include "storage/input_open.h"

namespace tarnview {

namespace {

// About 16 ms at 2.048 MS/s of cu8: large enough for few calls, small enough to keep the
// audio handed out close to the bytes read.
constexpr std::size_t kReadBytes = 65536;

}  // namespace

IqFileReader::IqFileReader(const std::string& path, const IqStreamSettings& settings)
    : path_(path),
      name_(path == kStandardInputName ? "standard input" : path),
      stream_(settings),
      bytes_(kReadBytes) {
    if (path == kStandardInputName) {
        file_ = stdin;
    } else {
        // A FIFO without its writer yet is waited for here, and a signal ends the wait.
        const int descriptor = openInput(path);
        file_ = descriptor < 0 ? nullptr : ::fdopen(descriptor, "rb");
        if (file_ == nullptr) {
            const int error = errno;
            if (descriptor >= 0) {
                ::close(descriptor);
            }
            throw AudioFileError(name_, std::strerror(error));
        }
        ownsFile_ = true;
        struct stat status {};
        if (::fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode)) {
            fileBytes_ = status.st_size;
        }
    }
    // The start shows what the stream is and whether it can be decoded at all; that is told
    // before anything else is prepared.
    while (!stream_.started() && readMore()) {
    }
    if (!stream_.started()) {
        const std::optional<std::string> problem = stream_.endProblem();
        throw AudioFileError(name_, problem.value_or("no IQ samples"));
    }
}

IqFileReader::~IqFileReader() {
    if (ownsFile_) {
        std::fclose(file_);
    }
}

bool IqFileReader::readMore() {
    if (ended_) {
        return false;
    }
    const std::size_t got = std::fread(bytes_.data(), 1, bytes_.size(), file_);
    if (got == 0) {
        if (std::ferror(file_) != 0) {
            throw AudioFileError(name_, "read error");
        }
        ended_ = true;
        return false;
    }
    try {
        stream_.push(std::span(bytes_.data(), got), audio_);
    } catch (const IqStreamError& error) {
        throw AudioFileError(name_, error.what());
    }
    return true;
}

std::size_t IqFileReader::read(std::span<std::int16_t> out) {
    std::size_t written = 0;
    while (written < out.size()) {
        if (audioStart_ == audio_.size()) {
            audio_.clear();
            audioStart_ = 0;
            if (!readMore()) {
                break;
            }
            continue;
        }
        const std::size_t count = std::min(out.size() - written, audio_.size() - audioStart_);
        std::copy_n(audio_.begin() + static_cast<std::ptrdiff_t>(audioStart_), count,
                    out.begin() + static_cast<std::ptrdiff_t>(written));
        audioStart_ += count;
        written += count;
    }
    return written;
}

std::optional<std::string> IqFileReader::endProblem() const {
    const std::optional<std::string> problem = stream_.endProblem();
    if (!problem) {
        return std::nullopt;
    }
    return name_ + ": " + *problem;
}

std::optional<double> IqFileReader::fileSeconds() const {
    if (fileBytes_ <= 0 || stream_.rate() <= 0.0) {
        return std::nullopt;
    }
    return static_cast<double>(fileBytes_) / static_cast<double>(bytesPerSample(stream_.format())) /
           stream_.rate();
}

}  // namespace tarnview
