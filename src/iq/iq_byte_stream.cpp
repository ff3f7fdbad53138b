// SPDX-License-Identifier: GPL-3.0-or-later
#include "iq/iq_byte_stream.h"

#include <cmath>

#include "core/counted.h"
#include "iq/iq_wav_header.h"

namespace tarnview {

namespace {

// Turns a stream of IQ bytes into audio by chaining a header parser, a sample converter and the
// front end. push feeds layout_, which hands the sample bytes to a callback; the first of them, or
// the end of a WAV header, triggers start. That settles format and rate, and begin then builds the
// front end and the converter. An engaged frontEnd_ marks the stream as started, so both exist
// before any sample is converted. After the last push, endProblem reads the counters gathered on
// the way.
std::string rateInWords(double rate) {
    return std::to_string(std::llround(rate)) + " samples a second";
}

}  // namespace

IqByteStream::IqByteStream(const IqStreamSettings& settings) : settings_(settings) {}

void IqByteStream::begin(IqFormat format, double rate) {
    // The front end's constructor rejects a tuning it cannot serve. Its exception becomes the type
    // push promises, with the rate added, and neither rate_ nor converter_ is set.
    try {
        frontEnd_.emplace(IqTuning{rate, settings_.offsetHz, settings_.sideband});
    } catch (const std::invalid_argument& error) {
        throw IqStreamError(std::string(error.what()) + " (this stream: " + rateInWords(rate) +
                            ")");
    }
    rate_ = rate;
    converter_.emplace(format);
}

void IqByteStream::push(std::span<const std::byte> bytes, std::vector<std::int16_t>& audio) {
    layout_.push(bytes, [this, &audio](std::span<const std::byte> sampleBytes) {
        if (!frontEnd_) {
            start();
        }
        sampleBytes_ += sampleBytes.size();
        // convert appends, so without this clear the previous call's samples would be processed
        // again.
        samples_.clear();
        converter_->convert(sampleBytes, samples_);
        frontEnd_->process(samples_, audio);
    });
    if (layout_.state() == IqWavParser::State::kRefused) {
        throw IqStreamError(layout_.problem());
    }
    // A WAV file's header alone shows whether it can be decoded, before any sample comes.
    if (!frontEnd_ && layout_.state() == IqWavParser::State::kSamples) {
        start();
    }
}

void IqByteStream::start() {
    if (layout_.state() == IqWavParser::State::kRaw) {
        if (!settings_.rate) {
            throw IqStreamError("raw IQ needs its sample rate given");
        }
        begin(settings_.format.value_or(IqFormat::kCu8), *settings_.rate);
        return;
    }
    if (settings_.format || settings_.rate) {
        throw IqStreamError(
            "a WAV file's header gives its rate and sample format, so neither may be given");
    }
    wav_ = true;
    begin(layout_.format(), layout_.rate());
}

std::optional<std::string> IqByteStream::endProblem() const {
    if (!frontEnd_) {
        // Without a front end nothing was decoded; only a header still being read counts as a
        // problem here.
        if (layout_.state() == IqWavParser::State::kHeader) {
            return "the WAV header ends before its samples begin";
        }
        return std::nullopt;
    }
    if (wav_ && sampleBytes_ == 0) {
        return "the WAV file holds no samples";
    }
    // Both faults can occur in one cf32 stream, so the second is joined to the first with a
    // semicolon.
    std::string problem;
    const std::size_t pending = converter_->pendingBytes();
    if (pending > 0) {
        problem = "the last " + counted(pending, "byte", "bytes") +
                  (pending == 1 ? " is" : " are") + " not a whole " +
                  std::string(iqFormatName(converter_->format())) + " sample (" +
                  std::to_string(bytesPerSample(converter_->format())) + " bytes) and " +
                  (pending == 1 ? "was" : "were") + " left out";
    }
    const std::uint64_t bad = converter_->nonFiniteValues();
    if (bad > 0) {
        problem += (problem.empty() ? "" : "; ") + counted(bad, "value", "values") +
                   (bad == 1 ? " was" : " were") + " no number (NaN or infinite) and read as 0";
    }
    if (problem.empty()) {
        return std::nullopt;
    }
    return problem;
}

}  // namespace tarnview
