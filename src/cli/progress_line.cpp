// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnview::cli {

namespace {

// Draws the state of a long decode on one line of standard error and wipes it again. The
// constructor decides once whether to draw at all; update then turns a sample count into seconds,
// has progressText word it and overwrites the previous text. shown_ records whether text is on the
// screen, so clear does nothing when there is none and may be called repeatedly, also by the
// destructor.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr double kReceiverRate = 8000.0;

std::string minutesAndSeconds(double seconds) {
    // Rounded up, so the time left reads 0:00 only when nothing remains: 1.5 gives 0:02 and 125
    // gives 2:05.
    const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace

std::string progressText(double doneSeconds, double totalSeconds, double elapsedSeconds) {
    const double fraction = std::clamp(doneSeconds / totalSeconds, 0.0, 1.0);
    char text[96];
    // No speed can be worked out yet, and dividing by either zero must be avoided, so the
    // percentage stands alone.
    if (elapsedSeconds <= 0.0 || doneSeconds <= 0.0) {
        std::snprintf(text, sizeof text, "%.0f %%", 100.0 * fraction);
        return text;
    }
    const double speed = doneSeconds / elapsedSeconds;
    // With 30 of 120 seconds done in 0.5 seconds, speed is 60 and 90 / 60 = 1.5 seconds are left:
    // "25 %, 60 x real time, 0:02 left". Input longer than announced makes this negative, which
    // minutesAndSeconds shows as 0:00.
    const double left = (totalSeconds - doneSeconds) / speed;
    std::snprintf(text, sizeof text, "%.0f %%, %.0f x real time, %s left", 100.0 * fraction, speed,
                  minutesAndSeconds(left).c_str());
    return text;
}

bool sameTerminal(int first, int second) {
    struct stat one {};
    struct stat other {};
    // The isatty checks are needed because two descriptors redirected to one file would share
    // device and inode as well.
    return ::isatty(first) != 0 && ::isatty(second) != 0 && ::fstat(first, &one) == 0 &&
           ::fstat(second, &other) == 0 && one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

ProgressLine::ProgressLine(std::optional<double> totalSeconds, bool writesStandardOutput)
    : active_(totalSeconds && *totalSeconds >= kProgressMinimumSeconds &&
              ::isatty(STDERR_FILENO) != 0 &&
              !(writesStandardOutput && sameTerminal(STDOUT_FILENO, STDERR_FILENO))),
      totalSeconds_(totalSeconds.value_or(0.0)),
      start_(Clock::now()),
      lastDrawn_(start_) {}

void ProgressLine::update(std::int64_t samples) {
    if (!active_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // lastDrawn_ starts at the construction time, so a decode that ends within the first interval
    // draws nothing.
    if (now - lastDrawn_ < kRedrawInterval) {
        return;
    }
    lastDrawn_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const std::string text =
        progressText(static_cast<double>(samples) / kReceiverRate, totalSeconds_, elapsed);
    // Back to the start of the line, the text, and the rest of the line cleared.
    std::fprintf(stderr, "\rtarnview-cli: decode: %s\033[K", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::clear() {
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

}  // namespace tarnview::cli
