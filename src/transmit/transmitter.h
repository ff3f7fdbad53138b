// SPDX-License-Identifier: GPL-3.0-or-later
// NBTV transmitter: turns a 128 x 96 picture into the packet audio the receiver decodes.
//
// A packet is 612 symbol slots of 4 audio samples. Slots 0..79 carry the preamble as BPSK,
// pulse-shaped with four times the receive filter, so that after the receiver's own filter
// every symbol is a raised-cosine pulse without intersymbol interference. The rest of the
// packet is continuous-phase FM on the same carrier: picture sample j advances the carrier
// phase by -asin(D_j / 128) over two audio samples, which the receiver's discriminator
// (-128 sin of the phase step between baseband samples) reads back as D_j.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/canvas.h"
#include "core/constants.h"

namespace tarnview {

inline constexpr int kSourceWidth = kPixelsPerLine;                       // 128
inline constexpr int kSourceHeight = kLinesPerPacket * kPacketsPerFrame;  // 96
// Discriminator values carried after the preamble of each packet.
inline constexpr int kPictureSamples = 1024;
// Largest discriminator value sent; 128 would ask for a phase step of exactly -pi/2.
inline constexpr double kMaxDiscriminator = 127.0;

struct TransmitterSettings {
    int firstPacket = 1;      // 1..32: the packet of the frame that is sent first
    double levelDbfs = -6.0;  // FM carrier amplitude relative to 16-bit full scale, <= 0
    // The equalised stream leads the plain baseband stream by two samples (one pixel); true
    // delays the picture data by that much so the equaliser-on reading is the aligned one.
    bool alignForEqualiser = false;
};

// What the receiver's discriminator should read for packet `packetIndex` (0..31) of the
// frame: D(0..767) the luminance of lines 3q, 3q+1, 3q+2 (two equal values per pixel),
// D(767 + px) the red and D(895 + px) the blue colour difference of pixel px, each
// averaged over the three lines. D(767) is shared by the last luminance sample of the third
// line and the red difference of pixel 0; it carries the red difference, because the receiver
// reads the red difference of the first two columns from it, while the luminance sample is
// only the second half of the line's last pixel. D(1023) repeats the last blue difference.
std::array<double, kPictureSamples> packetDiscriminatorValues(const Canvas& picture,
                                                              int packetIndex);

class Transmitter {
  public:
    // Throws std::invalid_argument for a first packet outside 1..32 or a level above 0 dBFS
    // or not finite.
    explicit Transmitter(const TransmitterSettings& settings);

    // Writes the next packet of `picture` (128 x 96); the frame's packets follow each other
    // cyclically from the first one. Consecutive packets join without a phase jump.
    void writePacket(const Canvas& picture, std::span<std::int16_t, kSamplesPerPacket> out);

    // 1..32: the packet of the frame that the next writePacket sends.
    int nextPacket() const { return nextPacketIndex_ + 1; }

  private:
    void buildPhaseTrack(const std::array<double, kPictureSamples>& values);

    double amplitude_;                  // FM envelope and preamble symbol weight, int16 units
    int pictureOffset_;                 // audio samples from preamble symbol 0 to picture sample 0
    int nextPacketIndex_;               // 0..31
    double startPhase_ = 0.0;           // envelope phase at the start of the packet
    std::vector<double> phaseTrack_;    // envelope phase of each audio sample of the packet
    std::vector<double> fmWeight_;      // share of the FM carrier at each audio sample, 0..1
    std::vector<double> thisPreamble_;  // BPSK pulses of this packet's preamble
    std::vector<double> nextPreamble_;  // tails of the next packet's preamble pulses
};

// `frames` whole frames of `picture`, starting at the settings' first packet.
std::vector<std::int16_t> transmitFrames(const Canvas& picture, int frames,
                                         const TransmitterSettings& settings);

}  // namespace tarnview
