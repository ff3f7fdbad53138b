// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/standard_input_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnview {

namespace {

constexpr std::size_t kReadBytes = 65536;

}  // namespace

StandardInputSource::StandardInputSource(int inputRate)
    : converter_(inputRate), bytes_(kReadBytes + 1), samples_(kReadBytes / 2 + 1) {}

bool StandardInputSource::start() {
    // One read() per wake-up on a descriptor that is ready never blocks, so standard input is
    // left as it is (not made non-blocking under a terminal or a writer that shares it).
    notifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this,
            &StandardInputSource::readAvailable);
    return true;
}

void StandardInputSource::readAvailable() {
    std::size_t have = 0;
    if (carriedByte_ >= 0) {
        bytes_[0] = static_cast<unsigned char>(carriedByte_);
        have = 1;
    }
    const ssize_t got = ::read(STDIN_FILENO, bytes_.data() + have, kReadBytes);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            return;
        }
        notifier_->setEnabled(false);
        emit failed(QStringLiteral("standard input: read error (%1)")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    if (got == 0) {
        // An odd last byte is half a sample and is dropped; what the resampler holds and the
        // last partial block still reach the receiver.
        notifier_->setEnabled(false);
        converter_.finish([this](std::span<const std::int16_t> piece) { takeSamples(piece); });
        cutter_.flush([this](std::span<const std::int16_t> block) { deliver(block); });
        ended_ = true;
        return;
    }
    bytesRead_ += got;
    carriedByte_ = -1;
    have += static_cast<std::size_t>(got);
    const std::size_t count = have / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const auto low = static_cast<unsigned>(bytes_[2 * i]);
        const auto high = static_cast<unsigned>(bytes_[2 * i + 1]);
        samples_[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    if (have % 2 != 0) {
        carriedByte_ = bytes_[have - 1];
    }
    if (rawTap_) {
        rawTap_(std::span<const std::int16_t>(samples_.data(), count));
    }
    converter_.push(std::span<const std::int16_t>(samples_.data(), count),
                    [this](std::span<const std::int16_t> piece) { takeSamples(piece); });
}

void StandardInputSource::takeSamples(std::span<const std::int16_t> samples) {
    cutter_.push(std::span(reinterpret_cast<const char*>(samples.data()), 2 * samples.size()),
                 [this](std::span<const std::int16_t> block) { deliver(block); });
}

}  // namespace tarnview
