// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/iq_wav_header.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tarnview {

namespace {

// Codings named by the first field of the format chunk. kExtensible is only a pointer onward: the
// real coding then stands at byte 24 of the chunk.
constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;
constexpr std::size_t kRiffHeader = 12;
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kPlainFormatBytes = 16;
constexpr std::size_t kExtensibleFormatBytes = 26;  // through the sub-format's leading tag
// Far more than any format chunk a recorder writes (40 bytes); bounds what is held.
constexpr std::size_t kLongestFormat = 4096;
// What writers to a pipe put for a data chunk whose length they cannot know yet (0 or all ones):
// the samples then run to the end of the stream.
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;

// Little-endian, built from the highest byte down, so the host's byte order does not matter: 10 00
// 00 00 gives 16. There is no bounds check; the caller must hold four bytes from `at`.
std::uint32_t read32(std::span<const std::byte> bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) {
        value = (value << 8U) | static_cast<std::uint32_t>(bytes[at + i]);
    }
    return value;
}

std::uint16_t read16(std::span<const std::byte> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(bytes[at]) |
                                      (static_cast<unsigned>(bytes[at + 1]) << 8U));
}

// Compares exactly four bytes, so the trailing space in "fmt " counts.
bool tagIs(std::span<const std::byte> bytes, std::size_t at, const char* tag) {
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

}  // namespace

// Final: push() drops everything that comes after a refusal.
void IqWavParser::refuse(std::string problem) {
    state_ = State::kRefused;
    problem_ = std::move(problem);
    pending_.clear();
}

// A state machine that takes input cut at any byte. Each pass uses up bytes or changes state, and
// the loop hands what is left to the next state: undecided, then raw, or header, samples and done.
// Sample bytes go straight to the callback, whose span may point at the caller's buffer or a local
// one, so it must copy what it wants to keep.
void IqWavParser::push(std::span<const std::byte> bytes, const SampleBytes& samples) {
    while (!bytes.empty()) {
        switch (state_) {
            case State::kUndecided: {
                // Whatever has arrived of "RIFF", the length and "WAVE" decides it.
                const char* const magic = "RIFF....WAVE";
                // The dots stand for the length, which may hold anything. For input starting
                // "RIFX", three bytes are held when the X fails to match; they go to the callback
                // first, and the X follows as raw data on the next pass.
                while (!bytes.empty() && pending_.size() < kRiffHeader) {
                    const std::size_t at = pending_.size();
                    if (magic[at] != '.' && static_cast<char>(bytes.front()) != magic[at]) {
                        state_ = State::kRaw;
                        const std::vector<std::byte> start = std::exchange(pending_, {});
                        if (!start.empty()) {
                            samples(start);
                        }
                        // Leaves only the inner loop, which is why the state is tested again
                        // below.
                        break;
                    }
                    pending_.push_back(bytes.front());
                    bytes = bytes.subspan(1);
                }
                if (state_ == State::kUndecided && pending_.size() == kRiffHeader) {
                    state_ = State::kHeader;
                    pending_.clear();
                    wanted_ = kChunkHeader;
                }
                break;
            }
            case State::kRaw:
                samples(bytes);
                return;
            case State::kHeader: {
                // Unwanted chunks are counted off, never stored, so their size costs no memory.
                if (skip_ > 0) {
                    const auto passed =
                        static_cast<std::size_t>(std::min<std::uint64_t>(skip_, bytes.size()));
                    skip_ -= passed;
                    bytes = bytes.subspan(passed);
                    break;
                }
                // pending_ fills up to wanted_, which is either a chunk header or a whole format
                // body; inFormat_ tells which of the two has just been completed.
                const std::size_t take = std::min(bytes.size(), wanted_ - pending_.size());
                pending_.insert(pending_.end(), bytes.begin(),
                                bytes.begin() + static_cast<std::ptrdiff_t>(take));
                bytes = bytes.subspan(take);
                if (pending_.size() == wanted_) {
                    if (inFormat_) {
                        formatRead();
                    } else {
                        chunkHeaderRead();
                    }
                }
                break;
            }
            case State::kSamples: {
                // With 10 bytes left and 16 at hand, 10 go out, the state becomes done and the
                // other 6 are dropped, as is any chunk after the samples.
                const auto count = toTheEnd_ ? bytes.size()
                                             : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   dataLeft_, bytes.size()));
                samples(bytes.first(count));
                bytes = bytes.subspan(count);
                dataLeft_ -= toTheEnd_ ? 0 : count;
                if (!toTheEnd_ && dataLeft_ == 0) {
                    state_ = State::kDone;
                }
                break;
            }
            case State::kDone:
            case State::kRefused:
                return;
        }
    }
}

void IqWavParser::chunkHeaderRead() {
    const std::uint32_t size = read32(pending_, 4);
    const bool data = tagIs(pending_, 0, "data");
    const bool format = tagIs(pending_, 0, "fmt ");
    pending_.clear();
    wanted_ = kChunkHeader;
    if (data) {
        // Without a format the sample layout is unknown, so the chunk order matters here.
        if (!formatSeen_) {
            refuse("the WAV file has no format chunk before its samples");
            return;
        }
        state_ = State::kSamples;
        toTheEnd_ = size == 0 || size == kUnknownLength;
        dataLeft_ = size;
        return;
    }
    // Chunks are padded to an even length.
    const std::uint64_t padded = std::uint64_t{size} + (size % 2);
    // The sum is made in 64 bits because an odd size of 0xFFFFFFFF plus its padding byte would
    // wrap to 0 in 32.
    if (!format) {
        skip_ = padded;
        return;
    }
    // formatRead() reads up to byte 15 without checking, and relies on this minimum.
    if (size < kPlainFormatBytes) {
        refuse("the WAV file's format chunk is too short");
        return;
    }
    if (padded > kLongestFormat) {
        refuse("the WAV file's format chunk is too long (" + std::to_string(size) + " bytes)");
        return;
    }
    inFormat_ = true;
    // The padding byte is collected with the body, so a size of 17 waits for 18 bytes and the next
    // chunk header starts in the right place.
    wanted_ = static_cast<std::size_t>(padded);
}

void IqWavParser::formatRead() {
    // A view into pending_, so every field has to be read before the clear() below.
    const std::span<const std::byte> body = pending_;
    std::uint16_t tag = read16(body, 0);
    const std::uint16_t channels = read16(body, 2);
    const std::uint32_t rate = read32(body, 4);
    const std::uint16_t bits = read16(body, 14);
    // When the chunk is too short to hold the sub-format, the tag stays kExtensible, matches no
    // coding below and is refused.
    if (tag == kExtensible && body.size() >= kExtensibleFormatBytes) {
        tag = read16(body, 24);
    }
    inFormat_ = false;
    pending_.clear();
    wanted_ = kChunkHeader;
    if (channels != 2) {
        refuse("a WAV file of IQ has two channels (I and Q); this one has " +
               std::to_string(channels));
        return;
    }
    // 8-bit WAV samples are unsigned while 16-bit ones are signed, hence cu8 beside cs16.
    if (tag == kPcm && bits == 8) {
        format_ = IqFormat::kCu8;
    } else if (tag == kPcm && bits == 16) {
        format_ = IqFormat::kCs16;
    } else if (tag == kFloat && bits == 32) {
        format_ = IqFormat::kCf32;
    } else {
        refuse("WAV samples of " + std::to_string(bits) +
               " bits in this coding are not taken (8 or 16-bit integers or 32-bit floats are)");
        return;
    }
    rate_ = rate;
    // Set only once the layout is accepted; this is what lets a later data chunk through.
    formatSeen_ = true;
}

}  // namespace tarnview
