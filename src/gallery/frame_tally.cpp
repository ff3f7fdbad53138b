// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/frame_tally.h"

#include <string_view>

namespace tarnview {

bool FrameTally::add(const PacketReport& report, WallClock::time_point now) {
    // Packets are numbered from 1, so this range check also guards the array index below. A
    // refused report changes neither the slots nor completed_.
    if (!report.drawn || report.framePacket < 1 || report.framePacket > kPacketsPerFrame) {
        return false;
    }
    // Slots are not cleared after a completed frame; one that is not drawn again keeps its earlier
    // count.
    agreement_[static_cast<std::size_t>(report.framePacket - 1)] = report.agreementCount;
    if (!report.frameCompleted) {
        return false;
    }
    std::int64_t sum = 0;
    for (const std::int32_t count : agreement_) {
        sum += count;
    }
    std::string_view label = report.frequencyLabel;
    // Only the caption goes: "Frequency offset = -6.4Hz" is kept as "= -6.4Hz".
    constexpr std::string_view kCaption = "Frequency offset ";
    if (label.starts_with(kCaption)) {
        label.remove_prefix(kCaption.size());
    }
    completed_.time = now;
    completed_.carrierHz = report.carrierHz;
    completed_.clockCorrection = report.clockCorrection;
    completed_.frequencyLabel.assign(label);
    // If half of the preamble symbols agreed in each packet, this gives 50.0.
    completed_.meanAgreement = 100.0 * static_cast<double>(sum) /
                               (static_cast<double>(kPacketsPerFrame) * kPreambleSymbols);
    return true;
}

}  // namespace tarnview
