// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_files/audio_file.h"

#include <poll.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "storage/input_open.h"
#include "storage/interruption.h"
#include "storage/temporary_file.h"

namespace tarnview {

namespace {

constexpr sf_count_t kBlockFrames = 4096;
// Files may hold up to 1024 channels; the read buffer is bounded by values, not frames, so such
// a file costs no more memory than an 8-channel one.
constexpr sf_count_t kBlockValues = 8 * kBlockFrames;
// libsndfile maps 16-bit samples to doubles by dividing by 32768; this undoes it exactly.
constexpr double kSampleScale = 32768.0;
// In full-scale units; only float files go beyond 1, and a real overload stays far below this.
constexpr double kFloatSampleLimit = 1024.0;
// How long a read of standard input waits before looking for an interruption again.
constexpr int kInputWaitMilliseconds = 100;

std::int16_t toSample(double value) {
    return static_cast<std::int16_t>(
        std::clamp(std::nearbyint(value * kSampleScale), -32768.0, 32767.0));
}

std::string describeOpenFailure(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A loop of links or a folder that cannot be searched is not a missing file.
    if (error && error != std::errc::no_such_file_or_directory) {
        return "cannot open (" + error.message() + ")";
    }
    if (!fs::exists(status)) {
        return "no such file";
    }
    if (fs::is_directory(status)) {
        return "is a directory, not an audio file";
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return std::string("cannot be read (") + std::strerror(errno) + ")";
    }
    const std::string detail = sf_strerror(nullptr);
    // libsndfile refuses a header that announces no channels at all ("Channel count is
    // zero."); say so plainly.
    if (detail.find("hannel count is zero") != std::string::npos) {
        return "has zero channels (" + detail + ")";
    }
    // It refuses a header whose sample rate is zero with "SF_INFO struct incomplete.", which
    // says nothing to a user.
    if (detail.find("SF_INFO struct incomplete") != std::string::npos) {
        return "unusable header: zero sample rate or impossible channel count (" + detail + ")";
    }
    return "not an audio file (" + detail + ")";
}

}  // namespace

struct AudioFileReader::Handles {
    SNDFILE* file = nullptr;
    soxr_t resampler = nullptr;

    ~Handles() {
        if (resampler != nullptr) {
            soxr_delete(resampler);
        }
        if (file != nullptr) {
            sf_close(file);
        }
    }
};

AudioFileReader::AudioFileReader(const std::string& path)
    : path_(path), handles_(std::make_unique<Handles>()) {
    if (path == kStandardInputName) {
        return;
    }
    SF_INFO info{};
    // A FIFO without its writer yet is waited for here, and a signal ends the wait.
    const int descriptor = openInput(path);
    if (descriptor >= 0) {
        handles_->file = sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE);
        if (handles_->file == nullptr) {
            ::close(descriptor);
        }
    }
    if (handles_->file == nullptr) {
        throw AudioFileError(path, describeOpenFailure(path));
    }
    if (info.channels <= 0) {
        throw AudioFileError(path, "has zero channels");
    }
    if (info.frames <= 0) {
        throw AudioFileError(path, "contains no samples (zero length)");
    }
    if (info.samplerate < kMinimumFileRate || info.samplerate > kMaximumFileRate) {
        throw AudioFileError(path, "unsupported sample rate " + std::to_string(info.samplerate) +
                                       " Hz (supported: " + std::to_string(kMinimumFileRate) +
                                       " to " + std::to_string(kMaximumFileRate) + " Hz)");
    }
    fileRate_ = info.samplerate;
    channels_ = info.channels;
    // A stream (a pipe) reports a length it cannot know as the largest count.
    if (info.frames != SF_COUNT_MAX) {
        fileFrames_ = info.frames;
    }
    framesPerBlock_ = std::min(kBlockFrames, kBlockValues / channels_);
    interleaved_.resize(static_cast<std::size_t>(framesPerBlock_ * channels_));
    mono_.resize(static_cast<std::size_t>(kBlockFrames));
    if (fileRate_ != kOutputRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        handles_->resampler =
            soxr_create(fileRate_, kOutputRate, 1, &error, &io, &quality, nullptr);
        if (error != nullptr) {
            throw AudioFileError(path, std::string("cannot resample (") + error + ")");
        }
        // Room for one block's output plus what the resampler holds back.
        resampled_.resize(static_cast<std::size_t>(kBlockFrames) * kOutputRate /
                              static_cast<std::size_t>(kMinimumFileRate) +
                          4096);
    } else {
        resampled_.resize(static_cast<std::size_t>(kBlockFrames));
    }
}

AudioFileReader::~AudioFileReader() = default;

std::size_t AudioFileReader::read(std::span<std::int16_t> out) {
    const std::size_t count = path_ == kStandardInputName ? readStandardInput(out) : readFile(out);
    delivered_ += static_cast<std::int64_t>(count);
    return count;
}

std::size_t AudioFileReader::readStandardInput(std::span<std::int16_t> out) {
    std::size_t count = 0;
    std::array<unsigned char, 2 * kBlockFrames> bytes{};
    while (count < out.size() && !inputEnded_) {
        // A pipe may stay silent for as long as its writer likes: wait in short steps so an
        // interruption is seen however long the wait.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, kInputWaitMilliseconds);
        if (interruptionRequested()) {
            inputEnded_ = true;
            break;
        }
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        std::size_t have = 0;
        if (carriedByte_ >= 0) {
            bytes[0] = static_cast<unsigned char>(carriedByte_);
            carriedByte_ = -1;
            have = 1;
        }
        const std::size_t wanted = std::min(2 * (out.size() - count), bytes.size());
        const ssize_t got = ::read(STDIN_FILENO, bytes.data() + have, wanted - have);
        if (got < 0 && errno == EINTR) {
            if (have == 1) {
                carriedByte_ = bytes[0];
            }
            continue;
        }
        if (got < 0) {
            throw AudioFileError("standard input",
                                 std::string("read error (") + std::strerror(errno) + ")");
        }
        if (got == 0) {
            inputEnded_ = true;  // an odd last byte is half a sample and is dropped
            break;
        }
        have += static_cast<std::size_t>(got);
        const std::size_t samples = have / 2;
        for (std::size_t i = 0; i < samples; ++i) {
            const auto low = static_cast<unsigned>(bytes[2 * i]);
            const auto high = static_cast<unsigned>(bytes[2 * i + 1]);
            out[count + i] =
                static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        }
        if (have % 2 != 0) {
            carriedByte_ = bytes[have - 1];
        }
        count += samples;
    }
    if (inputEnded_ && count == 0 && delivered_ == 0 && !interruptionRequested()) {
        throw AudioFileError("standard input", "contains no samples (zero length)");
    }
    return count;
}

std::size_t AudioFileReader::readFile(std::span<std::int16_t> out) {
    std::size_t count = 0;
    while (count < out.size()) {
        if (pendingStart_ == pendingEnd_ && !refill()) {
            break;
        }
        const std::size_t take = std::min(out.size() - count, pendingEnd_ - pendingStart_);
        for (std::size_t i = 0; i < take; ++i) {
            out[count + i] = toSample(resampled_[pendingStart_ + i]);
        }
        pendingStart_ += take;
        count += take;
    }
    // A header may promise frames that never come (an unfinished FLAC stream, for one).
    if (count == 0 && delivered_ == 0 && !out.empty()) {
        throw AudioFileError(path_, "contains no samples (zero length)");
    }
    return count;
}

bool AudioFileReader::refill() {
    pendingStart_ = 0;
    pendingEnd_ = 0;
    while (pendingEnd_ == 0) {
        if (inputEnded_) {
            if (handles_->resampler == nullptr || flushed_) {
                return false;
            }
            // Drain what the resampler still holds; an empty answer means it is done.
            std::size_t produced = 0;
            soxr_process(handles_->resampler, nullptr, 0, nullptr, resampled_.data(),
                         resampled_.size(), &produced);
            pendingEnd_ = produced;
            flushed_ = produced == 0;
            continue;
        }
        const sf_count_t frames =
            sf_readf_double(handles_->file, interleaved_.data(), framesPerBlock_);
        if (frames <= 0) {
            if (sf_error(handles_->file) != SF_ERR_NO_ERROR) {
                throw AudioFileError(
                    path_, std::string("read error (") + sf_strerror(handles_->file) + ")");
            }
            inputEnded_ = true;
            continue;
        }
        const auto frameCount = static_cast<std::size_t>(frames);
        const auto channels = static_cast<std::size_t>(channels_);
        for (std::size_t f = 0; f < frameCount; ++f) {
            double sum = 0.0;
            for (std::size_t c = 0; c < channels; ++c) {
                sum += interleaved_[f * channels + c];
            }
            // A float file may hold NaN, infinity or absurd magnitudes: NaN has no integer
            // value and any of them would turn the resampler's sums into NaN, so non-finite
            // samples count as silence and the rest are bounded far above full scale.
            mono_[f] = std::isfinite(sum) ? std::clamp(sum / static_cast<double>(channels),
                                                       -kFloatSampleLimit, kFloatSampleLimit)
                                          : 0.0;
        }
        if (handles_->resampler == nullptr) {
            std::copy_n(mono_.begin(), frameCount, resampled_.begin());
            pendingEnd_ = frameCount;
            continue;
        }
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const soxr_error_t error =
            soxr_process(handles_->resampler, mono_.data(), frameCount, &consumed,
                         resampled_.data(), resampled_.size(), &produced);
        if (error != nullptr) {
            throw AudioFileError(path_, std::string("cannot resample (") + error + ")");
        }
        pendingEnd_ = produced;
    }
    return true;
}

std::vector<std::int16_t> readWholeAudioFile(const std::string& path) {
    AudioFileReader reader(path);
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t> block(kBlockFrames);
    for (std::size_t got = reader.read(block); got > 0; got = reader.read(block)) {
        samples.insert(samples.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return samples;
}

struct WavWriter::Handles {
    SNDFILE* file = nullptr;

    ~Handles() {
        if (file != nullptr) {
            sf_close(file);
        }
    }
};

WavWriter::WavWriter(const std::string& path) : path_(path), handles_(std::make_unique<Handles>()) {
    std::string reason;
    if (!resolveOutputTarget(path, targetPath_, reason)) {
        throw AudioFileError(path, reason);
    }
    const int descriptor = createTemporaryBeside(targetPath_, temporaryPath_, reason);
    if (descriptor < 0) {
        throw AudioFileError(path, reason);
    }
    SF_INFO info{};
    info.samplerate = kOutputRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    handles_->file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (handles_->file == nullptr) {
        ::close(descriptor);
        discardTemporary(temporaryPath_);
        throw AudioFileError(path, std::string("cannot write WAV (") + sf_strerror(nullptr) + ")");
    }
}

WavWriter::~WavWriter() {
    if (!committed_) {
        handles_.reset();
        discardTemporary(temporaryPath_);
    }
}

void WavWriter::write(std::span<const std::int16_t> samples) {
    if (!wavHolds(written_ + samples.size())) {
        throw AudioFileError(path_, "more audio than a WAV file can hold (" +
                                        std::to_string(kWavMaximumSamples) + " samples, " +
                                        std::to_string(kWavMaximumSamples / kOutputRate / 3600) +
                                        " hours at 8000 Hz)");
    }
    written_ += samples.size();
    const auto count = static_cast<sf_count_t>(samples.size());
    if (sf_write_short(handles_->file, samples.data(), count) != count) {
        throw AudioFileError(path_,
                             std::string("write failed (") + sf_strerror(handles_->file) + ")");
    }
}

void WavWriter::commit() {
    sf_write_sync(handles_->file);
    const int closeError = sf_close(handles_->file);
    handles_->file = nullptr;
    if (closeError != 0) {
        throw AudioFileError(path_,
                             std::string("write failed (") + sf_error_number(closeError) + ")");
    }
    std::string reason;
    const bool moved = moveIntoPlace(temporaryPath_, targetPath_, reason);
    temporaryPath_.clear();  // moved or discarded: nothing is left to clean up
    if (!moved) {
        throw AudioFileError(path_, reason);
    }
    committed_ = true;
}

void writeWavFile(const std::string& path, std::span<const std::int16_t> samples) {
    WavWriter writer(path);
    writer.write(samples);
    writer.commit();
}

}  // namespace tarnview
