// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver engine fed arbitrary 16-bit blocks of arbitrary sizes, with the window's setting
// changes in between. Raw fuzz samples alone almost never hold a preamble, so the input can
// also splice in stretches of a real transmission (attenuated, inverted, offset, jumped
// around), which carries the engine into synchronised reception and completed frames.
//
// The input is a sequence of operations, each one opcode byte and its operands; the sequence
// ends where the input runs out or once 40 packets' worth of samples have been fed:
//   0 raw block:          u16 count (mod 4097), then count little-endian samples
//   1 transmission block: u16 count (mod 8193), flags (bits 0-2 right shift, bit 3 invert,
//                         bit 4 jump to the u16 position that follows, in units of 8 samples),
//                         i8 DC offset in units of 64
//   2 clock error slider:  u16 position (mod 4001)
//   3 carrier tune slider: u8 position (mod 21)
//   4 saturation slider:   u8 position (mod 11)
//   5 toggle:              u8 which (mod 4): equaliser, colour, correlator, negative modulation
//   6 picture click:       i16 x, i16 y in window coordinates
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/constants.h"
#include "engine/controls.h"
#include "engine/receiver.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace {

using tarnview::Receiver;

constexpr std::size_t kMaxRawBlock = 4096;
constexpr std::size_t kMaxTransmissionBlock = 8192;
// Enough for synchronisation and a whole frame after it; beyond that an input only repeats
// what the engine has already been through and slows the search down.
constexpr std::size_t kSampleBudget = 40 * tarnview::kSamplesPerPacket;

class InputBytes {
  public:
    InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    std::size_t remaining() const { return size_ - position_; }

    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    std::uint16_t u16() {
        const auto low = static_cast<unsigned>(byte());
        return static_cast<std::uint16_t>(low | (static_cast<unsigned>(byte()) << 8));
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Checks what the engine promises about every completed packet.
class ReportChecker : public tarnview::PacketObserver {
  public:
    void packetCompleted(const tarnview::PacketReport& report) override {
        const bool sane = report.packet == lastPacket_ + 1 && report.syncPosition >= 0 &&
                          report.syncPosition < tarnview::kBasebandPerPacket &&
                          report.framePacket >= 0 && report.framePacket <= 32 &&
                          std::isfinite(report.frequencyTrack) && report.syncCountdown >= 0 &&
                          std::fabs(report.clockCorrection) <= 0.005L &&
                          std::fabs(report.carrierHz - tarnview::kNominalCarrierHz) <= 231.0;
        if (!sane) {
            std::abort();
        }
        lastPacket_ = report.packet;
    }

  private:
    std::int64_t lastPacket_ = 0;
};

const std::vector<std::int16_t>& transmission() {
    static const std::vector<std::int16_t> samples =
        tarnview::transmitFrames(tarnview::smoothTestPicture(), 2, tarnview::TransmitterSettings{});
    return samples;
}

void feedRaw(Receiver& receiver, InputBytes& input, std::vector<std::int16_t>& block,
             std::size_t& budget) {
    const std::size_t wanted = input.u16() % (kMaxRawBlock + 1);
    const std::size_t count = std::min({wanted, input.remaining() / 2, budget});
    budget -= count;
    block.resize(count);
    for (std::int16_t& sample : block) {
        sample = input.i16();
    }
    receiver.feedBlock(block);
}

void feedTransmission(Receiver& receiver, InputBytes& input, std::vector<std::int16_t>& block,
                      std::size_t& cursor, std::size_t& budget) {
    const std::vector<std::int16_t>& source = transmission();
    const std::size_t count = std::min(input.u16() % (kMaxTransmissionBlock + 1), budget);
    budget -= count;
    const std::uint8_t flags = input.byte();
    if ((flags & 0x10) != 0) {
        cursor = (static_cast<std::size_t>(input.u16()) * 8) % source.size();
    }
    const int shift = flags & 0x07;
    const int sign = (flags & 0x08) != 0 ? -1 : 1;
    const int offset = static_cast<std::int8_t>(input.byte()) * 64;
    block.resize(count);
    for (std::int16_t& sample : block) {
        const int value = sign * (source[cursor] >> shift) + offset;
        sample = static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
        cursor = (cursor + 1) % source.size();
    }
    receiver.feedBlock(block);
}

void applyToggle(Receiver& receiver, std::uint8_t which) {
    tarnview::ReceptionSettings& state = receiver.settings();
    switch (which % 5) {
        case 0:
            tarnview::toggleEqualiser(state);
            break;
        case 1:
            tarnview::toggleColour(state);
            break;
        case 2:
            tarnview::toggleCorrelator(state);
            break;
        case 3:
            tarnview::toggleNegativeModulation(state);
            break;
        default:
            // Hands-free parts on or off by the byte's high bits.
            receiver.handsFree().setSettings({.carrier = (which & 0x20) != 0,
                                              .clock = (which & 0x40) != 0,
                                              .frame = (which & 0x80) != 0});
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputBytes input(data, size);
    auto receiver = std::make_unique<Receiver>();
    ReportChecker checker;
    receiver->setObserver(&checker);
    tarnview::ReceptionSettings& state = receiver->settings();
    std::vector<std::int16_t> block;
    block.reserve(kMaxTransmissionBlock);
    std::size_t cursor = 0;
    std::size_t budget = kSampleBudget;
    while (!input.empty() && budget > 0) {
        switch (input.byte() % 7) {
            case 0:
                feedRaw(*receiver, input, block, budget);
                break;
            case 1:
                feedTransmission(*receiver, input, block, cursor, budget);
                break;
            case 2:
                tarnview::applyClockErrorSlider(state,
                                                input.u16() % (tarnview::kClockErrorSliderMax + 1));
                break;
            case 3:
                tarnview::applyCarrierTuneSlider(
                    state, input.byte() % (tarnview::kCarrierTuneSliderMax + 1));
                break;
            case 4:
                tarnview::applySaturationSlider(
                    state, input.byte() % (tarnview::kSaturationSliderMax + 1));
                break;
            case 5:
                applyToggle(*receiver, input.byte());
                break;
            default: {
                const int x = input.i16();
                const int y = input.i16();
                tarnview::clickPicture(receiver->pictureStage(), x, y);
                break;
            }
        }
    }
    return 0;
}
