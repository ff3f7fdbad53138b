// SPDX-License-Identifier: GPL-3.0-or-later
// Raw samples say nothing of their rate, and at a wrong one the receiver turns a good signal
// into coloured noise without a word. This looks at the first frames of raw input: when the
// training never agrees at the rate assumed but does at another common rate, that rate is
// most likely the right one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarnview::cli {

class RateCheck {
  public:
    explicit RateCheck(int assumedRate);

    // Raw samples as they come, at the assumed rate. Once enough have come to judge: the rate
    // to suggest, or nothing when the assumed one trains or no other does. Judges once a run.
    std::optional<int> take(std::span<const std::int16_t> raw);
    // At the end of the input: judges on what came, if that was not done yet.
    std::optional<int> finish();

    int assumedRate() const { return assumedRate_; }

  private:
    std::optional<int> judge();

    int assumedRate_;
    std::size_t wanted_;
    std::vector<std::int16_t> raw_;
    bool judged_ = false;
};

// "standard input looks like 48000 Hz audio, not 8000 Hz: ..." for the run's log.
std::string rateWarning(int assumedRate, int likelyRate);

}  // namespace tarnview::cli
