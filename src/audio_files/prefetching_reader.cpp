// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_files/prefetching_reader.h"

#include <algorithm>

namespace tarnview {

// Runs the reader on a second thread and passes its samples to one consumer through a ring of
// chunks. produce() fills the chunk at writeIndex_ and adds it to filled_; read() copies from the
// chunk at readIndex_ and gives it back once drained. Only the shared counters and stopping_ need
// mutex_, since a chunk belongs to one side at a time. The thread starts here safely because
// producer_ is declared last, after all it uses. The reader must outlive this object.
PrefetchingReader::PrefetchingReader(AudioFileReader& reader)
    : reader_(reader), producer_([this] { produce(); }) {}

// Wakes a producer waiting for room. One that is filling a chunk finishes it first, so join() can
// take that long.
PrefetchingReader::~PrefetchingReader() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    producer_.join();
}

void PrefetchingReader::produce() {
    for (;;) {
        Chunk* chunk = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || filled_ < kChunks; });
            if (stopping_) {
                return;
            }
            chunk = &chunks_[writeIndex_];
        }
        // The chunk is the producer's alone until it is counted as filled.
        chunk->count = 0;
        chunk->error = nullptr;
        chunk->last = false;
        try {
            while (chunk->count < kChunkSamples) {
                // A short read is not the end; only 0 is.
                const std::size_t got =
                    reader_.read(std::span<std::int16_t>(chunk->samples).subspan(chunk->count));
                if (got == 0) {
                    chunk->last = true;
                    break;
                }
                chunk->count += got;
            }
        } catch (...) {
            // An exception leaving the thread function would terminate the program. Samples
            // already counted in this chunk stay valid.
            chunk->error = std::current_exception();
            chunk->last = true;
        }
        const bool last = chunk->last;
        {
            const std::lock_guard lock(mutex_);
            writeIndex_ = (writeIndex_ + 1) % kChunks;
            ++filled_;
        }
        changed_.notify_all();
        if (last) {
            return;
        }
    }
}

std::size_t PrefetchingReader::read(std::span<std::int16_t> out) {
    std::size_t written = 0;
    while (written < out.size() && !ended_) {
        Chunk* chunk = nullptr;
        {
            std::unique_lock lock(mutex_);
            // Cannot wait forever: the producer leaves only after a last chunk, or once the
            // destructor runs.
            changed_.wait(lock, [this] { return filled_ > 0; });
            chunk = &chunks_[readIndex_];
        }
        const std::size_t count = std::min(out.size() - written, chunk->count - readOffset_);
        std::copy_n(chunk->samples.begin() + static_cast<std::ptrdiff_t>(readOffset_), count,
                    out.begin() + static_cast<std::ptrdiff_t>(written));
        written += count;
        readOffset_ += count;
        if (readOffset_ < chunk->count) {
            break;  // out is full
        }
        // The last chunk is never given back, as the producer has no more to write.
        if (chunk->last) {
            ended_ = true;
            pendingError_ = chunk->error;
            break;
        }
        {
            const std::lock_guard lock(mutex_);
            readIndex_ = (readIndex_ + 1) % kChunks;
            --filled_;
        }
        readOffset_ = 0;
        changed_.notify_all();
    }
    // The samples before a failure come first; the failure itself with the next call.
    if (written == 0 && pendingError_) {
        const std::exception_ptr error = pendingError_;
        pendingError_ = nullptr;
        std::rethrow_exception(error);
    }
    return written;
}

}  // namespace tarnview
