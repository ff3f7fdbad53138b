// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/paced_source.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace tarnview {

// Pulls one block from the reader on each timer tick and hands it to the sink, until the reader
// comes up short or throws. Either way the timer stops and finished_ is set, so the reader is not
// called again by a later tick.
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
    std::size_t count = 0;
    try {
        count = std::min(reader_(block_), block_.size());
    } catch (const std::exception& error) {
        timer_.stop();
        finished_ = true;
        emit failed(QString::fromUtf8(error.what()));
        return;
    }
    // Audio that fills its last block exactly ends one tick later: 2048 samples give two full
    // blocks, then a third read of 0 that delivers nothing.
    if (count < block_.size()) {
        timer_.stop();
        finished_ = true;
    }
    if (count > 0) {
        deliver(std::span(block_).first(count));
    }
}

// The reader holds a view, so the samples must outlive it. Its position carries over between
// calls: after 7 of 3 looping samples, the next call starts at the second.
PacedSource::Reader loopingReader(std::span<const std::int16_t> samples) {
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

// A short read before the end is topped up, so only the end gives fewer samples than asked.
PacedSource::Reader fileReader(std::shared_ptr<AudioFileReader> file) {
    return [file = std::move(file)](std::span<std::int16_t> out) {
        std::size_t filled = 0;
        while (filled < out.size()) {
            const std::size_t got = file->read(out.subspan(filled));
            if (got == 0) {
                break;
            }
            filled += got;
        }
        return filled;
    };
}

}  // namespace tarnview
