// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/iq_wav_header.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarnview {

namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;
constexpr std::size_t kRiffHeader = 12;
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kPlainFormatBytes = 16;
constexpr std::size_t kExtensibleFormatBytes = 26;  // through the sub-format's leading tag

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

bool tagIs(std::span<const std::byte> bytes, std::size_t at, const char* tag) {
    return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

IqWavHeader refused(std::string problem) {
    IqWavHeader header;
    header.status = IqWavHeader::Status::kRefused;
    header.problem = std::move(problem);
    return header;
}

}  // namespace

IqWavHeader readIqWavHeader(std::span<const std::byte> start) {
    IqWavHeader header;
    // Whatever has arrived of "RIFF", the length and "WAVE" decides it.
    const char* const magic = "RIFF....WAVE";
    for (std::size_t i = 0; i < std::min(start.size(), kRiffHeader); ++i) {
        if (magic[i] != '.' && static_cast<char>(start[i]) != magic[i]) {
            return header;
        }
    }
    if (start.size() < kRiffHeader) {
        header.status = IqWavHeader::Status::kNeedMore;
        return header;
    }
    bool formatSeen = false;
    std::size_t at = kRiffHeader;
    while (at + kChunkHeader <= start.size()) {
        const std::uint32_t size = read32(start, at + 4);
        const std::size_t body = at + kChunkHeader;
        if (tagIs(start, at, "data")) {
            if (!formatSeen) {
                return refused("the WAV file has no format chunk before its samples");
            }
            header.status = IqWavHeader::Status::kReady;
            header.dataOffset = body;
            return header;
        }
        if (tagIs(start, at, "fmt ")) {
            if (size < kPlainFormatBytes) {
                return refused("the WAV file's format chunk is too short");
            }
            if (start.size() < body + std::min<std::size_t>(size, kExtensibleFormatBytes)) {
                break;
            }
            std::uint16_t tag = read16(start, body);
            const std::uint16_t channels = read16(start, body + 2);
            const std::uint32_t rate = read32(start, body + 4);
            const std::uint16_t bits = read16(start, body + 14);
            if (tag == kExtensible && size >= kExtensibleFormatBytes) {
                tag = read16(start, body + 24);
            }
            if (channels != 2) {
                return refused("a WAV file of IQ has two channels (I and Q); this one has " +
                               std::to_string(channels));
            }
            if (tag == kPcm && bits == 8) {
                header.format = IqFormat::kCu8;
            } else if (tag == kPcm && bits == 16) {
                header.format = IqFormat::kCs16;
            } else if (tag == kFloat && bits == 32) {
                header.format = IqFormat::kCf32;
            } else {
                return refused("WAV samples of " + std::to_string(bits) +
                               " bits in this coding are not taken (8 or 16-bit integers or "
                               "32-bit floats are)");
            }
            header.rate = rate;
            formatSeen = true;
        }
        // Chunks are padded to an even length.
        at = body + size + (size % 2);
    }
    if (start.size() >= kLongestIqWavHeader) {
        return refused("no samples found in the first 64 KiB of the WAV file");
    }
    header.status = IqWavHeader::Status::kNeedMore;
    return header;
}

}  // namespace tarnview
