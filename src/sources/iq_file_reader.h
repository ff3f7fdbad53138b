// SPDX-License-Identifier: GPL-3.0-or-later
// IQ from a file or standard input, read as fast as asked: decode's input, and a file played
// at real-time pace through PacedSource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "iq/iq_byte_stream.h"

namespace tarnview {

class IqFileReader {
  public:
    // "-" is standard input. Throws AudioFileError ("<name>: <reason>") when the file cannot be
    // opened, is empty, or its start shows it cannot be decoded.
    IqFileReader(const std::string& path, const IqStreamSettings& settings);
    ~IqFileReader();
    IqFileReader(const IqFileReader&) = delete;
    IqFileReader& operator=(const IqFileReader&) = delete;

    // Fills as much of `out` as the input allows; 0 means the end. Throws AudioFileError on a
    // read error.
    std::size_t read(std::span<std::int16_t> out);

    // After the end: what was wrong with the content, as "<name>: <problem>".
    std::optional<std::string> endProblem() const;
    // The length of a raw file or WAV file of known size; nothing for standard input.
    std::optional<double> fileSeconds() const;
    const IqByteStream& stream() const { return stream_; }
    const std::string& name() const { return name_; }

  private:
    bool readMore();

    std::string path_;
    std::string name_;  // the path, or "standard input"
    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    std::int64_t fileBytes_ = -1;
    bool ended_ = false;
    IqByteStream stream_;
    std::vector<std::byte> bytes_;
    std::vector<std::int16_t> audio_;
    std::size_t audioStart_ = 0;  // first sample of audio_ not handed out yet
};

}  // namespace tarnview
