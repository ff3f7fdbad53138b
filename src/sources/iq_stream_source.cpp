// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/iq_stream_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnview {

namespace {

// Turns IQ bytes from standard input into blocks of audio samples. start() sets a notifier on the
// descriptor, and each wake-up lets readAvailable() read once, push the bytes through stream_ into
// audio_ and leave the cutting into blocks to takeAudio(), which hands them to deliver(). Errors
// disable the notifier and emit failed; the end of the input flushes the cutter first.
constexpr std::size_t kReadBytes = 65536;

}  // namespace

IqStreamSource::IqStreamSource(const IqStreamSettings& settings)
    : stream_(settings), bytes_(kReadBytes) {}

bool IqStreamSource::start() {
    // As for raw audio on standard input: one read() per wake-up never blocks, so the
    // descriptor is left as it is.
    notifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    // The notifier reports through the event loop, so nothing is read until that runs.
    connect(notifier_.get(), &QSocketNotifier::activated, this, &IqStreamSource::readAvailable);
    return true;
}

void IqStreamSource::readAvailable() {
    const ssize_t got = ::read(STDIN_FILENO, bytes_.data(), bytes_.size());
    if (got < 0) {
        // Nothing was lost, so the notifier stays enabled and the next wake-up tries again.
        if (errno == EINTR || errno == EAGAIN) {
            return;
        }
        notifier_->setEnabled(false);
        emit failed(QStringLiteral("standard input: read error (%1)")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    if (got == 0) {
        // A descriptor at its end stays readable, so an enabled notifier would fire without pause.
        notifier_->setEnabled(false);
        cutter_.flush([this](std::span<const std::int16_t> block) { deliver(block); });
        // Only an input that ends before the stream has started counts as failed here. After a
        // start, the end sets ended_ even if endProblem() has something to tell.
        if (!stream_.started() && stream_.endProblem()) {
            emit failed(QStringLiteral("standard input: %1")
                            .arg(QString::fromStdString(*stream_.endProblem())));
            return;
        }
        ended_ = true;
        return;
    }
    // The buffer is reused, so samples of the previous read must go before new ones come in.
    audio_.clear();
    try {
        stream_.push(std::span(bytes_.data(), static_cast<std::size_t>(got)), audio_);
    } catch (const IqStreamError& error) {
        notifier_->setEnabled(false);
        emit failed(QStringLiteral("standard input: %1").arg(QString::fromUtf8(error.what())));
        return;
    }
    takeAudio();
}

void IqStreamSource::takeAudio() {
    // The cutter counts bytes, two per sample. From an empty cutter, 1500 samples are 3000 bytes:
    // one block goes out and 952 bytes wait for the next read.
    cutter_.push(std::span(reinterpret_cast<const char*>(audio_.data()), 2 * audio_.size()),
                 [this](std::span<const std::int16_t> block) { deliver(block); });
}

}  // namespace tarnview
