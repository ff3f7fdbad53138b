// SPDX-License-Identifier: GPL-3.0-or-later
// How far a long decode has got, on one terminal line rewritten in place: percent, speed as a
// multiple of real time, and time left. Nothing at all when standard error is not a terminal,
// so logs and pipes get only the final line, nor when standard output writes to the same
// terminal during the run, since its lines would be glued to the progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnview::cli {

// Inputs shorter than this decode too fast for a progress line to mean anything.
inline constexpr double kProgressMinimumSeconds = 5.0;

// Both descriptors are the same terminal (the same device node, as a shell gives both).
bool sameTerminal(int first, int second);

// "42 %, 1250 x real time, 0:03 left": what the line shows, for the given state.
std::string progressText(double doneSeconds, double totalSeconds, double elapsedSeconds);

class ProgressLine {
  public:
    // Shown only when standard error is a terminal, the input lasts long enough, and
    // standard output is not that terminal or the run writes nothing to it.
    ProgressLine(std::optional<double> totalSeconds, bool writesStandardOutput);
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Audio decoded so far, in samples at 8000 Hz; redraws at most a few times a second.
    void update(std::int64_t samples);
    // Erases the line, so the next message starts on a clean one.
    void clear();

  private:
    using Clock = std::chrono::steady_clock;

    bool active_ = false;
    bool shown_ = false;
    double totalSeconds_ = 0.0;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};

}  // namespace tarnview::cli
