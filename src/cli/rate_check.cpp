// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/rate_check.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "audio_files/raw_rate_converter.h"
#include "core/constants.h"
#include "engine/receiver.h"
#include "equaliser/training.h"

namespace tarnview::cli {

namespace {

// The rates sound cards, SDR programs and files use, most common first.
constexpr std::array kCommonRates = {48000, 44100, 8000,  96000, 24000, 22050,
                                     16000, 32000, 11025, 12000, 192000};
// Three frames at the assumed rate: even read 24 times too slow, a 192 kHz signal still gives
// a few whole packets.
constexpr std::size_t kJudgedFrames = 3;
// Beyond this, the samples that came are enough to judge by; it bounds the memory at 4 MB.
constexpr std::size_t kMostSamples = std::size_t{1} << 21U;
// Raw samples fed at a time, so a trial ends soon after its first trusted packet.
constexpr std::size_t kTrialStep = 4096;

class TrainingSeen : public PacketObserver {
  public:
    void packetCompleted(const PacketReport& report) override {
        seen_ = seen_ || report.agreementCount >= kTrainingThreshold;
    }
    bool seen() const { return seen_; }

  private:
    bool seen_ = false;
};

// Whether a receiver as it starts, fed these samples as audio of this rate, ever trusts its
// training.
bool trains(std::span<const std::int16_t> raw, int rate) {
    RawRateConverter converter(rate);
    auto receiver = std::make_unique<Receiver>();
    TrainingSeen training;
    receiver->setObserver(&training);
    const RawRateConverter::Sink feed = [&receiver](std::span<const std::int16_t> samples) {
        receiver->feedBlock(samples);
    };
    while (!raw.empty() && !training.seen()) {
        const std::size_t step = std::min(raw.size(), kTrialStep);
        converter.push(raw.first(step), feed);
        raw = raw.subspan(step);
    }
    converter.finish(feed);
    return training.seen();
}

}  // namespace

RateCheck::RateCheck(int assumedRate)
    : assumedRate_(assumedRate),
      wanted_(std::min(kMostSamples, kJudgedFrames * static_cast<std::size_t>(kPacketsPerFrame) *
                                         static_cast<std::size_t>(kSamplesPerPacket) *
                                         static_cast<std::size_t>(assumedRate) /
                                         static_cast<std::size_t>(kSampleRate))) {}

std::optional<int> RateCheck::take(std::span<const std::int16_t> raw) {
    if (judged_) {
        return std::nullopt;
    }
    const std::size_t take = std::min(raw.size(), wanted_ - raw_.size());
    raw_.insert(raw_.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(take));
    return raw_.size() < wanted_ ? std::nullopt : judge();
}

std::optional<int> RateCheck::finish() {
    return judged_ ? std::nullopt : judge();
}

std::optional<int> RateCheck::judge() {
    judged_ = true;
    std::vector<std::int16_t> raw = std::move(raw_);
    raw_ = {};
    if (trains(raw, assumedRate_)) {
        return std::nullopt;
    }
    for (const int rate : kCommonRates) {
        if (rate != assumedRate_ && trains(raw, rate)) {
            return rate;
        }
    }
    return std::nullopt;
}

std::string rateWarning(int assumedRate, int likelyRate) {
    return "the training never agreed in the first frames as " + std::to_string(assumedRate) +
           " Hz audio, but does as " + std::to_string(likelyRate) +
           " Hz: the input is most likely at that rate; try --rate " + std::to_string(likelyRate);
}

}  // namespace tarnview::cli
