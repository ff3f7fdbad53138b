// SPDX-License-Identifier: GPL-3.0-or-later
// Audio files in and out: any file libsndfile reads (WAV, FLAC, Ogg, ...) at any sample rate,
// delivered as the receiver's 8000 Hz 16-bit mono stream, and 16-bit mono WAV writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnview {

// A problem with a named file; what() is "<file>: <reason>", ready for a one-line message.
class AudioFileError : public std::runtime_error {
  public:
    AudioFileError(const std::string& file, const std::string& reason)
        : std::runtime_error(file + ": " + reason) {}
};

// Rates outside this range are refused: below it the signal band (up to about 2500 Hz)
// cannot be in the file, above it no sound card or encoder produces audio.
inline constexpr int kMinimumFileRate = 5000;
inline constexpr int kMaximumFileRate = 768000;
inline constexpr int kOutputRate = 8000;

// The name that stands for raw signed 16-bit little-endian mono 8000 Hz samples on stdin.
inline constexpr const char* kStandardInputName = "-";

// Reads a file block by block; memory use does not depend on the file's length. All channels
// are mixed down (their mean), so a stereo recording with the signal on either side works.
// Other rates are resampled to 8000 Hz with libsoxr at high quality; 8000 Hz files are passed
// through unchanged (a 16-bit mono file gives back exactly its samples).
class AudioFileReader {
  public:
    // Throws AudioFileError: missing file, not audio, zero channels, zero length, unsupported
    // rate. For "-" the zero-length check happens at the end of the stream instead.
    explicit AudioFileReader(const std::string& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Fills as much of `out` as the stream allows; 0 means the end. Throws AudioFileError on a
    // read error, and when the stream ends before its first sample.
    std::size_t read(std::span<std::int16_t> out);

    int fileRate() const { return fileRate_; }
    int fileChannels() const { return channels_; }
    // The file's length in seconds as its header gives it; nothing for standard input or a
    // stream whose length is unknown.
    std::optional<double> fileSeconds() const {
        if (fileFrames_ <= 0) {
            return std::nullopt;
        }
        return static_cast<double>(fileFrames_) / fileRate_;
    }

  private:
    struct Handles;

    std::size_t readStandardInput(std::span<std::int16_t> out);
    std::size_t readFile(std::span<std::int16_t> out);
    // Mixes down and, where needed, resamples one file block into pending_.
    bool refill();

    std::string path_;
    std::unique_ptr<Handles> handles_;
    int fileRate_ = kOutputRate;
    int channels_ = 1;
    std::int64_t fileFrames_ = 0;
    std::int64_t framesPerBlock_ = 0;  // frames of the file read at a time
    bool inputEnded_ = false;
    int carriedByte_ = -1;  // the first half of a sample split between two reads of stdin
    bool flushed_ = false;
    std::int64_t delivered_ = 0;
    std::vector<double> interleaved_;  // one block of the file, all channels
    std::vector<double> mono_;         // the same block mixed down
    std::vector<double> resampled_;    // at 8000 Hz, waiting to be handed out
    std::size_t pendingStart_ = 0;     // first sample of resampled_ not handed out yet
    std::size_t pendingEnd_ = 0;
};

// Reads a whole file into memory.
std::vector<std::int16_t> readWholeAudioFile(const std::string& path);

// A WAV file counts its bytes in 32 bits: this many 16-bit samples (about 74 hours at 8000 Hz)
// fit with room for the header; more would give a file whose header lies about its length.
inline constexpr std::uint64_t kWavMaximumSamples = (0xFFFFFFFFULL - 4096) / 2;

inline bool wavHolds(std::uint64_t samples) {
    return samples <= kWavMaximumSamples;
}

// Writes 16-bit mono 8000 Hz WAV. Samples go to a temporary file beside the target; commit()
// renames it into place, so a failed or abandoned write leaves neither a partial file under the
// target name nor a change to a file already there.
class WavWriter {
  public:
    explicit WavWriter(const std::string& path);  // throws AudioFileError
    ~WavWriter();                                 // removes the temporary file unless committed
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Throws AudioFileError, also before the file would outgrow what WAV can describe.
    void write(std::span<const std::int16_t> samples);
    void commit();  // throws AudioFileError

  private:
    struct Handles;

    std::string path_;
    std::string targetPath_;  // the file a link named path_ points to, or path_
    std::string temporaryPath_;
    std::unique_ptr<Handles> handles_;
    std::uint64_t written_ = 0;
    bool committed_ = false;
};

void writeWavFile(const std::string& path, std::span<const std::int16_t> samples);

}  // namespace tarnview
