// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/iq_format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tarnview {

namespace {

// rtl_sdr's unsigned bytes sit symmetrically about 127.5, so 0 and 255 are both full scale.
constexpr float kUnsignedByteCentre = 127.5F;
constexpr float kLargestFloatSample = 1.0e6F;

// Built with shifts, so the host's byte order and the pointer's alignment do not matter. The bytes
// 00 80 give 0x8000, which the final cast turns into -32768.
std::int16_t littleEndian16(const std::byte* bytes) {
    const auto low = static_cast<unsigned>(bytes[0]);
    const auto high = static_cast<unsigned>(bytes[1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8U)));
}

// Starts at the highest byte so that bytes[0] ends up lowest, whatever the host's order. The bytes
// 00 00 80 3E give 0x3E800000, which is 0.25.
float littleEndianFloat(const std::byte* bytes) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) {
        bits = (bits << 8U) | static_cast<std::uint32_t>(bytes[i]);
    }
    return std::bit_cast<float>(bits);
}

}  // namespace

// The match is exact, including case and spaces; anything else gives nothing rather than a
// default.
std::optional<IqFormat> parseIqFormat(std::string_view text) {
    if (text == "cu8") {
        return IqFormat::kCu8;
    }
    if (text == "cs8") {
        return IqFormat::kCs8;
    }
    if (text == "cs16") {
        return IqFormat::kCs16;
    }
    if (text == "cf32") {
        return IqFormat::kCf32;
    }
    return std::nullopt;
}

std::string_view iqFormatName(IqFormat format) {
    switch (format) {
        case IqFormat::kCu8:
            return "cu8";
        case IqFormat::kCs8:
            return "cs8";
        case IqFormat::kCs16:
            return "cs16";
        case IqFormat::kCf32:
            return "cf32";
    }
    // Reached only by a value outside the four enumerators, as the switch returns for each of
    // them.
    return "cu8";
}

// The largest result, 8, is also the size of the converter's pending_ buffer; a wider format would
// need that buffer to grow.
std::size_t bytesPerSample(IqFormat format) {
    switch (format) {
        case IqFormat::kCu8:
        case IqFormat::kCs8:
            return 2;
        case IqFormat::kCs16:
            return 4;
        case IqFormat::kCf32:
            return 8;
    }
    return 2;
}

IqConverter::IqConverter(IqFormat format) : format_(format), sampleBytes_(bytesPerSample(format)) {}

// Reads a whole sample from the pointer without a length check; convert calls it only once
// sampleBytes_ bytes are there.
std::complex<float> IqConverter::decode(const std::byte* sample) {
    switch (format_) {
        case IqFormat::kCu8:
            // With the centre between two byte values no input decodes to exactly 0: 127 and 128
            // give -0.5/127.5 and 0.5/127.5.
            return {(static_cast<float>(sample[0]) - kUnsignedByteCentre) / kUnsignedByteCentre,
                    (static_cast<float>(sample[1]) - kUnsignedByteCentre) / kUnsignedByteCentre};
        case IqFormat::kCs8:
            // The cast to a signed byte must come before the one to float, or 0xFF would read as
            // 255 instead of -1. Full scale is lopsided: 0x80 gives -1.0, 0x7F only 127/128.
            return {static_cast<float>(static_cast<std::int8_t>(sample[0])) / 128.0F,
                    static_cast<float>(static_cast<std::int8_t>(sample[1])) / 128.0F};
        case IqFormat::kCs16:
            return {static_cast<float>(littleEndian16(sample)) / 32768.0F,
                    static_cast<float>(littleEndian16(sample + 2)) / 32768.0F};
        case IqFormat::kCf32: {
            float i = littleEndianFloat(sample);
            float q = littleEndianFloat(sample + 4);
            // One bad value would otherwise ring through every filter and the level control.
            if (!std::isfinite(i)) {
                i = 0.0F;
                ++nonFiniteValues_;
            }
            if (!std::isfinite(q)) {
                q = 0.0F;
                ++nonFiniteValues_;
            }
            // A finite value near the float's limit overflows in the filters' sums to infinity
            // and then to NaN; no writer's full scale comes near this bound.
            return {std::clamp(i, -kLargestFloatSample, kLargestFloatSample),
                    std::clamp(q, -kLargestFloatSample, kLargestFloatSample)};
        }
    }
    return {};
}

void IqConverter::convert(std::span<const std::byte> bytes,
                          std::vector<std::complex<float>>& samples) {
    std::size_t used = 0;
    if (pendingCount_ > 0) {
        // Takes no more than the split sample lacks, and no more than the input holds.
        const std::size_t wanted = std::min(sampleBytes_ - pendingCount_, bytes.size());
        std::memcpy(pending_ + pendingCount_, bytes.data(), wanted);
        pendingCount_ += wanted;
        used = wanted;
        if (pendingCount_ < sampleBytes_) {
            // The input ran out inside the sample. Going on would reset the count below and lose
            // the bytes held so far.
            return;
        }
        samples.push_back(decode(pending_));
        pendingCount_ = 0;
    }
    // For cs16 with 3 bytes pending and 6 new ones, one byte completes the held sample, the next 4
    // make a whole one and the last stays pending.
    const std::size_t whole = (bytes.size() - used) / sampleBytes_;
    for (std::size_t n = 0; n < whole; ++n) {
        samples.push_back(decode(bytes.data() + used));
        used += sampleBytes_;
    }
    // Fewer than sampleBytes_ bytes are left after the division, so they fit in pending_.
    pendingCount_ = bytes.size() - used;
    std::memcpy(pending_, bytes.data() + used, pendingCount_);
}

}  // namespace tarnview
