// SPDX-License-Identifier: GPL-3.0-or-later
// The whole receiver engine: 16-bit sample blocks in, pixels on canvases and records out.
// The per-packet order lives in one function, processPacket.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/canvas.h"
#include "core/complex.h"
#include "core/fixed_text.h"
#include "core/reception_settings.h"
#include "displays/frequency_chart.h"
#include "displays/level_bar.h"
#include "displays/waterfall.h"
#include "engine/hands_free.h"
#include "equaliser/rls.h"
#include "frontend/packet_buffer.h"
#include "frontend/preamble.h"
#include "frontend/resampler.h"
#include "picture/picture_stage.h"
#include "picture/recording.h"

namespace tarnview {

// Where the current packet lies, written by processPacket once per packet.
struct PacketAlignment {
    std::int32_t syncPosition = 0;  // basebandBuffer index of preamble symbol 0, 0..1223
    // The last alignment that training trusted, set by the engine while the correlator is on and
    // used instead of the search while it is off.
    std::int32_t manualPosition = 0;
    std::int32_t pictureStart = 0;  // syncPosition + 160
    double frequencyTrack = 0.0;    // Hz, follows minus the carrier offset
};

// What one completed packet produced, for tests, tools and the window.
struct PacketReport {
    std::int64_t packet = 0;  // 1 for the first completed packet
    std::int32_t syncPosition = 0;
    std::int32_t manualPosition = 0;
    std::int32_t agreementCount = 0;
    double frequencyTrack = 0.0;      // after this packet's update
    std::string_view frequencyLabel;  // valid until the next packet
    float levelRatio = 0.0F;          // signal-quality ratio handed to the level bar
    bool drawn = false;               // false while the line countdown skips the packet
    bool frameCompleted = false;      // this packet drew the 32nd packet of a frame
    std::int32_t framePacket = 0;
    std::int32_t syncCountdown = 0;
    long double clockCorrection = 0.0L;  // in effect while this packet came in
    double carrierHz = 0.0;              // the carrier this packet was mixed down with
};

class PacketObserver {
  public:
    virtual ~PacketObserver() = default;
    virtual void packetCompleted(const PacketReport& report) = 0;
};

class Receiver {
  public:
    Receiver();

    // One capture block; every output sample of the resampler goes to the packet stage, and
    // each completed packet runs the whole per-packet sequence before this returns.
    void feedBlock(std::span<const std::int16_t> samples);

    // Not owned; nullptr for none. Called once per completed packet, inside feedBlock.
    void setObserver(PacketObserver* observer) { observer_ = observer; }

    ReceptionSettings& settings() { return settings_; }
    const ReceptionSettings& settings() const { return settings_; }
    const PacketAlignment& alignment() const { return alignment_; }
    // For tools and tests that start from a given alignment.
    PacketAlignment& alignment() { return alignment_; }

    PictureStage& pictureStage() { return picture_; }
    const PictureStage& pictureStage() const { return picture_; }
    HandsFree& handsFree() { return handsFree_; }
    const HandsFree& handsFree() const { return handsFree_; }
    Recorder& recorder() { return recorder_; }
    const Recorder& recorder() const { return recorder_; }
    const Waterfall& waterfall() const { return waterfall_; }
    const LevelBar& levelBar() const { return levelBar_; }
    const FrequencyChart& frequencyChart() const { return frequencyChart_; }
    std::string_view frequencyLabel() const { return frequencyLabel_.view(); }
    // Preamble correlation powers around the position the last packet's search found.
    const PeakNeighbourhood& searchPeak() const { return searchPeak_; }

    std::span<const ComplexSample, kBasebandBufferLength> basebandBuffer() const {
        return packet_.basebandBuffer();
    }
    std::span<const ComplexSample, kBasebandBufferLength> equalisedBuffer() const {
        return equalisedBuffer_;
    }

  private:
    void processSample(double sample);
    void processPacket();
    std::int32_t holdTrustedAlignment();

    ReceptionSettings settings_;
    PacketAlignment alignment_;
    ResamplerState resampler_;
    PacketBuffer packet_;
    double correctionPhase_ = 0.0;  // rotator phase, runs on from packet to packet
    PreambleCorrelator correlator_;
    EqualiserState equaliser_;
    std::array<ComplexSample, kBasebandBufferLength> equalisedBuffer_{};
    PictureStage picture_;
    Recorder recorder_;
    Waterfall waterfall_;
    LevelBar levelBar_;
    FrequencyChart frequencyChart_;
    LabelText frequencyLabel_;
    PeakNeighbourhood searchPeak_;
    HandsFree handsFree_;
    PacketReport report_;
    PacketObserver* observer_ = nullptr;
};

}  // namespace tarnview
