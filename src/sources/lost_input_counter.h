// SPDX-License-Identifier: GPL-3.0-or-later
// Counts input the sound server never delivered, from the monotonic time of each read and the
// samples it held: a device runs at 8000 Hz whatever the reader does, so audio missing against the
// clock for good is audio lost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnview {

class LostInputCounter {
  public:
    // The deficit (samples the clock says should have arrived, minus those that did) wanders with
    // delivery latency; only its floor over a window of reads is trusted. A floor more than the
    // tolerance above the lowest of the last few windows' floors is a gap of that many samples;
    // a gap still growing when a window closes goes on into the next one.
    LostInputCounter(std::int64_t toleranceSamples, std::int64_t windowMicroseconds);

    // One read from the device. True when it confirmed a new gap.
    bool record(std::int64_t atMicroseconds, std::size_t samples);

    std::int64_t lostSamples() const { return lostSamples_; }
    int gaps() const { return gaps_; }

  private:
    bool closeWindow();

    std::int64_t toleranceSamples_;
    std::int64_t windowMicroseconds_;
    bool started_ = false;
    std::int64_t startMicroseconds_ = 0;
    std::int64_t receivedSamples_ = 0;
    std::int64_t windowStartMicroseconds_ = 0;
    std::int64_t windowFloor_ = 0;
    // The floors of the last windows, newest last; a few of them, so that a gap whose start
    // falls late in a window still counts from the level before it.
    std::array<std::int64_t, 3> recentFloors_{};
    std::size_t recentCount_ = 0;
    bool gapGrowing_ = false;
    std::int64_t lostSamples_ = 0;
    int gaps_ = 0;
};

}  // namespace tarnview
