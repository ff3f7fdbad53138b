// SPDX-License-Identifier: GPL-3.0-or-later
// The check a stage makes once per call that the samples a position selects lie in its buffer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarnview {

// The samples a stage reads or writes from a position p: p + offset .. p + offset + length - 1
// of a buffer of bufferLength samples. The buffers are members of one object, so a window
// that ran past its buffer would land in the next member, where no sanitizer looks.
struct SampleWindow {
    const char* stage;     // the function, named in the message
    const char* position;  // its position parameter, named in the message
    int offset;
    int length;
    int bufferLength;

    // The positions whose whole window lies in the buffer are lowest() .. highest().
    constexpr std::int64_t lowest() const { return -std::int64_t{offset}; }
    constexpr std::int64_t highest() const { return std::int64_t{bufferLength} - length - offset; }
};

namespace sample_window_detail {

// Out of line and cold, so the message is built, and allocates, only when a check fails.
[[noreturn, gnu::cold, gnu::noinline]] inline void refuse(const SampleWindow& window,
                                                          std::int32_t position) {
    const std::int64_t first = std::int64_t{position} + window.offset;
    throw std::out_of_range(std::string(window.stage) + ": " + window.position + " " +
                            std::to_string(position) + " needs samples " + std::to_string(first) +
                            ".." + std::to_string(first + window.length - 1) + " of a buffer of " +
                            std::to_string(window.bufferLength) + "; it must lie in " +
                            std::to_string(window.lowest()) + ".." +
                            std::to_string(window.highest()));
}

}  // namespace sample_window_detail

// Throws std::out_of_range unless the window at position lies wholly inside the buffer. Two
// comparisons in 64 bits, so that no position can overflow on the way.
inline void checkSampleWindow(const SampleWindow& window, std::int32_t position) {
    if (position < window.lowest() || position > window.highest()) [[unlikely]] {
        sample_window_detail::refuse(window, position);
    }
}

}  // namespace tarnview
