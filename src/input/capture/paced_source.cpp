/*
 * Hands on one block from a reader function at each timer tick, until the reader returns less than
 * a full block.
 */
#include "input/capture/paced_source.h"

#include <algorithm>
#include <utility>

namespace tarnview {

PacedSource::PacedSource(Reader reader, QObject* parent)
    : SampleSource(parent), reader_(std::move(reader)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kCaptureBlockMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &PacedSource::deliverNextBlock);
}

bool PacedSource::start() {
    timer_.start();
    return true;
}

void PacedSource::deliverNextBlock() {
    const std::size_t count = std::min(reader_(block_), block_.size());
    // A short count ends the source: the timer stops, what was read still goes out, and a count of
    // zero delivers nothing.
    if (count < block_.size()) {
        timer_.stop();
        finished_ = true;
    }
    if (count > 0) {
        deliver(std::span(block_).first(count));
    }
}

PacedSource::Reader loopingReader(std::span<const std::int16_t> samples) {
    // Captures only a view, so the samples must outlive the reader. The position carries over: 3
    // samples and a block of 8 make the next call start at index 2.
    return [samples, next = std::size_t{0}](std::span<std::int16_t> out) mutable {
        if (samples.empty()) {
            return std::size_t{0};
        }
        for (std::int16_t& sample : out) {
            sample = samples[next];
            next = (next + 1) % samples.size();
        }
        return out.size();
    };
}

}  // namespace tarnview
