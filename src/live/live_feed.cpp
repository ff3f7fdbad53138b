// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/live_feed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "picture/picture_area.h"

namespace tarnview {

namespace {

// Turns each packet report into one encoded message for the viewers. The report goes to the next
// observer, the picture's band is compared with the copy in band_, and the sections that gained
// something are put in update_ with their flags, encoded and published. band_ carries over from
// packet to packet, so a change is noticed against what was last sent. The status left in update_
// is used again when a frame is finished early.
static_assert(kLiveBandColumns == kBandColumns && kLiveBandRows == kBandRows);
static_assert(kLiveWaterfallColumns <= kWaterfallWidth && kLiveWaterfallRows == kWaterfallHeight);
static_assert(kLiveLinesPerPacket == kLinesPerPacket);

// Appends three bytes a pixel, in the order red, green, blue; the caller clears the section first.
void putRgb(std::vector<std::uint8_t>& out, std::span<const Rgb> pixels) {
    for (const Rgb pixel : pixels) {
        out.push_back(static_cast<std::uint8_t>(redOf(pixel)));
        out.push_back(static_cast<std::uint8_t>(greenOf(pixel)));
        out.push_back(static_cast<std::uint8_t>(blueOf(pixel)));
    }
}

// Converting a float outside the integer's range is undefined, so the row is clamped first: 40000
// becomes 32767. NaN and infinities become 0, as clamping would let a NaN through.
std::int16_t chartRowOf(float row) {
    constexpr float kLimit = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(std::clamp(std::isfinite(row) ? row : 0.0F, -kLimit, kLimit));
}

}  // namespace

LiveFeed::LiveFeed(const Receiver& receiver, PacketObserver* next, LivePublish publish)
    : receiver_(receiver),
      next_(next),
      publish_(std::move(publish)),
      band_(static_cast<std::size_t>(kBandRows) * kBandColumns, kBlack) {
    update_.lines.reserve(kLiveLinesBytes);
    update_.waterfallRow.reserve(kLiveWaterfallColumns);
    update_.band.reserve(kLiveBandBytes);
}

bool LiveFeed::followBand(const PacketReport& report) {
    const Canvas& picture = receiver_.pictureStage().picture();
    const auto pictureRow = [&picture](int bandRow) {
        return picture.pixels().subspan(
            static_cast<std::size_t>(kBandFirstRow + bandRow) * kPictureWidth, kBandColumns);
    };
    const auto ownRow = [this](int bandRow) {
        return std::span(band_).subspan(static_cast<std::size_t>(bandRow) * kBandColumns,
                                        kBandColumns);
    };
    // The packet's own lines are copied before the comparison, so they do not count as a change.
    // framePacket counts from 1: packet 1 starts at row 0.
    if (report.drawn) {
        const int first = kLinesPerPacket * (report.framePacket - 1);
        for (int row = first; row < first + kLinesPerPacket; ++row) {
            std::ranges::copy(pictureRow(row), ownRow(row).begin());
        }
    }
    bool changed = false;
    for (int row = 0; row < kBandRows; ++row) {
        if (!std::ranges::equal(pictureRow(row), ownRow(row))) {
            std::ranges::copy(pictureRow(row), ownRow(row).begin());
            changed = true;
        }
    }
    return changed;
}

void LiveFeed::packetCompleted(const PacketReport& report) {
    if (next_ != nullptr) {
        next_->packetCompleted(report);
    }
    // This must come before the lines are taken, because they are read from band_, which holds the
    // new picture only after this call.
    const bool bandChanged = followBand(report);
    const Waterfall& waterfall = receiver_.waterfall();
    const bool drawn = report.drawn && report.framePacket >= 1;

    update_.flags = 0;
    // Clearing keeps the storage and drops the last packet's sections; encodeLiveUpdate throws if
    // a section is filled without its flag.
    update_.lines.clear();
    update_.waterfallRow.clear();
    update_.band.clear();
    if (drawn) {
        update_.flags |= kLiveDrawn;
        const int first = kLinesPerPacket * (report.framePacket - 1);
        putRgb(update_.lines,
               std::span(band_).subspan(static_cast<std::size_t>(first) * kBandColumns,
                                        static_cast<std::size_t>(kLinesPerPacket) * kBandColumns));
        // The waterfall draws a row exactly when a packet is drawn.
        update_.flags |= kLiveWaterfallRow;
        const std::span<const Rgb> row = waterfall.canvas().pixels().subspan(
            static_cast<std::size_t>(waterfall.waterfallRow()) * kWaterfallWidth,
            kLiveWaterfallColumns);
        for (const Rgb pixel : row) {
            // One byte a pixel is enough for a grey waterfall, so the red channel stands for all
            // three.
            update_.waterfallRow.push_back(static_cast<std::uint8_t>(redOf(pixel)));
        }
    }
    if (report.frameCompleted) {
        update_.flags |= kLiveFrameCompleted;
    }
    if (bandChanged) {
        // The whole band goes out, not just the changed rows, even when the packet's lines are in
        // the same message.
        update_.flags |= kLiveBand;
        putRgb(update_.band, band_);
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The correction is a fraction, sent in millionths: 0.00002 becomes 20 ppm.
    update_.status = {
        .packet = report.packet,
        .unixMillis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count(),
        .carrierHz = report.carrierHz,
        .clockCorrectionPpm = static_cast<double>(report.clockCorrection) * 1e6,
        .frequencyTrackHz = report.frequencyTrack,
        .levelPixels = receiver_.levelBar().levelSmoothed(),
        .agreementCount = report.agreementCount,
        .framePacket = report.framePacket,
        .syncCountdown = report.syncCountdown,
        .waterfallRow = static_cast<std::int16_t>(waterfall.waterfallRow()),
        .chartRow = chartRowOf(receiver_.frequencyChart().chartLastY())};
    // Each message gets its own buffer, shared and const, so update_ can be refilled while earlier
    // messages are still waiting to be sent.
    publish_(std::make_shared<const std::vector<std::uint8_t>>(encodeLiveUpdate(update_)));
}

void LiveFeed::frameFinishedEarly() {
    // Assigning, not adding, drops the last packet's flags, and the sections are emptied to match
    // them.
    update_.flags = kLiveFrameCompleted;
    update_.lines.clear();
    update_.waterfallRow.clear();
    update_.band.clear();
    // The status of the last packet again: no packet came, so the chart gains no point.
    publish_(std::make_shared<const std::vector<std::uint8_t>>(encodeLiveUpdate(update_)));
}

}  // namespace tarnview
