// SPDX-License-Identifier: GPL-3.0-or-later
#include "transmit/channel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "core/constants.h"
#include "transmit/filter_design.h"

namespace tarnview {

namespace {

// Uniform in (0, 1] with 53 random bits.
double uniformOpen(std::mt19937_64& generator) {
    // The shift leaves 0..2^53-1 and adding one makes it 1..2^53, so the result runs from 2^-53 to
    // exactly 1. Zero must stay out because the callers take its logarithm.
    return (static_cast<double>(generator() >> 11) + 1.0) * 0x1.0p-53;
}

}  // namespace

// Runs before any stage is built or applied, since later code relies on these ranges: the ratio is
// a divisor, and the delay is cast to an unsigned size. Range tests are written as !(inside)
// because a NaN fails each comparison and is so refused; a plain "outside" test would let it
// through.
void validateChannelSettings(const ChannelSettings& settings) {
    if (!(settings.clockRatio >= 0.9 && settings.clockRatio <= 1.1)) {
        throw std::invalid_argument("clock ratio must lie in 0.9..1.1");
    }
    if (settings.echoDelay < 0 || settings.echoDelay > kMaximumEchoDelay) {
        throw std::invalid_argument("echo delay must lie in 0.." +
                                    std::to_string(kMaximumEchoDelay) + " samples (one minute)");
    }
    // The 10 in the message is written out by hand, so it has to change together with
    // kMaximumEchoGain; the same goes for the SNR limit below.
    if (!(std::abs(settings.echoGain) <= kMaximumEchoGain)) {
        throw std::invalid_argument("echo gain must lie in -10..10");
    }
    if (!std::isfinite(settings.gain) || settings.gain < 0.0) {
        throw std::invalid_argument("gain must be a finite number not below 0");
    }
    if (!(std::abs(settings.carrierOffsetHz) <= 1000.0)) {
        throw std::invalid_argument("carrier offset must lie in -1000..1000 Hz");
    }
    if (settings.snrDb.has_value() && !(std::abs(*settings.snrDb) <= kMaximumSnrDb)) {
        throw std::invalid_argument("SNR must lie in -200..200 dB");
    }
    if (settings.silenceStart < 0 || settings.silenceLength < 0) {
        throw std::invalid_argument("silence start and length must not be negative");
    }
}

// Output sample n is the input read at position n / ratio, so a ratio above 1 makes the signal
// longer. With ratio 0.9375, 1600 samples become 1500, and output 3 is read at 3.2: whole part 3,
// fraction 0.2.
std::vector<double> resampleByRatio(std::span<const double> input, double ratio) {
    static const InterpolatorTable kTable = buildInterpolatorTable();
    const auto inputSize = static_cast<std::int64_t>(input.size());
    const auto outputSize =
        static_cast<std::int64_t>(std::llround(static_cast<double>(inputSize) * ratio));
    std::vector<double> output(static_cast<std::size_t>(std::max<std::int64_t>(outputSize, 0)));
    // Positions before the start and past the end count as silence, so the filter needs no special
    // case at the edges.
    auto at = [&](std::int64_t index) {
        return index >= 0 && index < inputSize ? input[static_cast<std::size_t>(index)] : 0.0;
    };
    for (std::int64_t n = 0; n < outputSize; ++n) {
        const double position = static_cast<double>(n) / ratio;
        const double whole = std::floor(position);
        // The fraction picks a row of filter taps, and blend mixes it linearly with the next row.
        // The last phase also reads row phase + 1, so the table needs one row more than
        // kInterpolatorPhases.
        const double scaled = (position - whole) * kInterpolatorPhases;
        const auto phase = static_cast<int>(std::floor(scaled));
        const double blend = scaled - phase;
        const auto& lower = kTable[phase];
        const auto& upper = kTable[phase + 1];
        const auto first = static_cast<std::int64_t>(whole) - (kInterpolatorHalf - 1);
        double sum = 0.0;
        for (int i = 0; i < kInterpolatorTaps; ++i) {
            const double tap = lower[i] + blend * (upper[i] - lower[i]);
            sum += tap * at(first + i);
        }
        output[static_cast<std::size_t>(n)] = sum;
    }
    return output;
}

// Adds one delayed copy taken from the input, not from the output, so the echo does not echo
// again. Delay 2 and gain 0.5 turn 4, 0, 0 into 4, 0, 2. A delay as long as the signal or longer
// changes nothing.
std::vector<double> addEcho(std::span<const double> input, int delay, double gain) {
    std::vector<double> output(input.begin(), input.end());
    const auto shift = static_cast<std::size_t>(delay);
    for (std::size_t n = shift; n < input.size(); ++n) {
        output[n] += gain * input[n - shift];
    }
    return output;
}

// Moves all frequencies by the same number of hertz: the Hilbert filter gives the quadrature part,
// and rotating the pair by a growing angle shifts the spectrum without the mirror image that
// multiplying by a cosine alone would add.
std::vector<double> shiftFrequency(std::span<const double> input, double offsetHz) {
    static const std::vector<double> kHilbert = buildHilbertTaps();
    const auto size = static_cast<std::int64_t>(input.size());
    std::vector<double> output(input.size());
    for (std::int64_t n = 0; n < size; ++n) {
        double quadrature = 0.0;
        // Only every second tap is read. An ideal Hilbert transformer is zero at even offsets, so
        // this step relies on kHilbertHalf being odd.
        for (int k = -kHilbertHalf; k <= kHilbertHalf; k += 2) {
            const std::int64_t index = n - k;
            if (index >= 0 && index < size) {
                quadrature += kHilbert[k + kHilbertHalf] * input[static_cast<std::size_t>(index)];
            }
        }
        // Reduce the angle exactly in whole cycles so it stays precise over long signals.
        const double cycles = offsetHz * static_cast<double>(n) / kSampleRate;
        // Taking the floor away leaves 0..1 cycles for negative offsets too: -0.25 cycles becomes
        // 0.75, the same angle.
        const double angle = kTwoPi * (cycles - std::floor(cycles));
        const double inPhase = input[static_cast<std::size_t>(n)];
        output[static_cast<std::size_t>(n)] =
            inPhase * std::cos(angle) - quadrature * std::sin(angle);
    }
    return output;
}

// The noise level follows the mean power of the signal given here. A mean power of 1000000 at 20
// dB gives a noise variance of 10000, so a deviation of 100. A silent signal has power 0 and gets
// no noise, whatever the SNR.
std::vector<double> addNoise(std::span<const double> input, double snrDb, std::uint64_t seed) {
    double power = 0.0;
    for (double sample : input) {
        power += sample * sample;
    }
    // The floor of 1 keeps an empty signal from dividing 0 by 0.
    power /= static_cast<double>(std::max<std::size_t>(input.size(), 1));
    const double deviation = std::sqrt(power / std::pow(10.0, snrDb / 10.0));
    std::mt19937_64 generator(seed);
    std::vector<double> output(input.begin(), input.end());
    // Box-Muller, both outputs used: the generator is fully specified, so a seed gives the same
    // noise with every standard library.
    for (std::size_t n = 0; n < output.size(); n += 2) {
        // Radius first, then angle, in separate statements: the order of the two draws is part of
        // what a seed means, and ChannelStream::deliver has to draw in the same order.
        const double radius = deviation * std::sqrt(-2.0 * std::log(uniformOpen(generator)));
        const double angle = kTwoPi * uniformOpen(generator);
        output[n] += radius * std::cos(angle);
        // With an odd length the last pair's second value is dropped.
        if (n + 1 < output.size()) {
            output[n + 1] += radius * std::sin(angle);
        }
    }
    return output;
}

std::int16_t gainAndClip(double sample, double gain) {
    const double scaled = gain * sample;
    // NaN has no integer value and clamping would turn it into silence without a word.
    if (!std::isfinite(scaled)) {
        throw std::overflow_error(
            "the channel settings make the signal overflow (no finite sample value); use a "
            "smaller --gain, --echo gain or noise level");
    }
    // Rounding comes before clamping, and clamping before the cast, since casting a double outside
    // the int16 range is undefined. 40000 becomes 32767; in the default rounding mode halves go to
    // the even neighbour, so 2.5 becomes 2.
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(scaled), -32768.0, 32767.0));
}

std::vector<std::int16_t> applyGainAndClip(std::span<const double> input, double gain) {
    std::vector<std::int16_t> output(input.size());
    for (std::size_t n = 0; n < input.size(); ++n) {
        output[n] = gainAndClip(input[n], gain);
    }
    return output;
}

// Overwrites samples with zeros rather than adding any, so the signal keeps its length. A start
// past the end blanks nothing.
void insertSilence(std::span<std::int16_t> signal, std::int64_t start, std::int64_t length) {
    const auto size = static_cast<std::int64_t>(signal.size());
    const std::int64_t begin = std::clamp<std::int64_t>(start, 0, size);
    const std::int64_t end = std::clamp<std::int64_t>(start + length, begin, size);
    std::fill(signal.begin() + begin, signal.begin() + end, std::int16_t{0});
}

// --- The streaming form -------------------------------------------------------------------
//
// Each stage repeats the arithmetic of its whole-signal function above for one output sample
// at a time, as soon as the input that sample reaches has arrived; what no later sample
// reaches is dropped.

namespace {

// Drops the first `count` samples of a buffer once enough have piled up to make it cheap.
void dropFront(std::vector<double>& buffer, std::int64_t& base, std::int64_t keepFrom) {
    // base is the index in the whole input of buffer[0], and keepFrom the first index still
    // needed; it must not lie past the buffered samples. Erasing waits until at least half the
    // buffer can go, so the samples moved stay in proportion to those dropped. With base 1000 and
    // 600 samples, keepFrom 1200 does nothing, while 1300 erases 300 and makes base 1300.
    const std::int64_t count = keepFrom - base;
    if (count <= 0 || count < static_cast<std::int64_t>(buffer.size() / 2)) {
        return;
    }
    buffer.erase(buffer.begin(), buffer.begin() + count);
    base = keepFrom;
}

// The streaming form of resampleByRatio. Positions are computed from next_, counted over the whole
// signal, so the result does not depend on how the input is cut into blocks.
class ClockStage {
  public:
    explicit ClockStage(double ratio) : ratio_(ratio) {}

    void process(std::span<const double> input, bool end, std::vector<double>& output) {
        static const InterpolatorTable kTable = buildInterpolatorTable();
        buffer_.insert(buffer_.end(), input.begin(), input.end());
        received_ += static_cast<std::int64_t>(input.size());
        // The output length follows from the whole input length, which is known only at the end;
        // until then the limit is not used.
        const std::int64_t outputSize =
            end ? std::max<std::int64_t>(std::llround(static_cast<double>(received_) * ratio_), 0)
                : 0;
        // Callers ask by whole-input index. An index below base_ is never asked for unless
        // negative, because next_ only grows and the samples it reaches are kept.
        auto at = [&](std::int64_t index) {
            return index >= 0 && index < received_
                       ? buffer_[static_cast<std::size_t>(index - base_)]
                       : 0.0;
        };
        for (;; ++next_) {
            if (end && next_ >= outputSize) {
                break;
            }
            const double position = static_cast<double>(next_) / ratio_;
            const double whole = std::floor(position);
            const auto first = static_cast<std::int64_t>(whole) - (kInterpolatorHalf - 1);
            // Before the end, an output waits until its last tap has real input. At the end the
            // missing samples read as zero, as in the whole-signal form.
            if (!end && first + kInterpolatorTaps - 1 >= received_) {
                break;
            }
            const double scaled = (position - whole) * kInterpolatorPhases;
            const auto phase = static_cast<int>(std::floor(scaled));
            const double blend = scaled - phase;
            const auto& lower = kTable[phase];
            const auto& upper = kTable[phase + 1];
            double sum = 0.0;
            for (int i = 0; i < kInterpolatorTaps; ++i) {
                const double tap = lower[i] + blend * (upper[i] - lower[i]);
                sum += tap * at(first + i);
            }
            output.push_back(sum);
        }
        // This keeps one sample more than the next output reaches back to. The minimum with
        // received_ holds the erase within the buffer.
        const auto keepFrom =
            static_cast<std::int64_t>(std::floor(static_cast<double>(next_) / ratio_)) -
            kInterpolatorHalf;
        dropFront(buffer_, base_, std::min(keepFrom, received_));
    }

  private:
    double ratio_;
    std::vector<double> buffer_;
    std::int64_t base_ = 0;  // index of buffer_[0] in the whole input
    std::int64_t received_ = 0;
    std::int64_t next_ = 0;  // the next output sample
};

// The streaming form of addEcho. It looks only backwards, so each input gives one output at once
// and no end signal is needed.
class EchoStage {
  public:
    EchoStage(int delay, double gain) : delay_(delay), gain_(gain) {}

    void process(std::span<const double> input, std::vector<double>& output) {
        for (const double sample : input) {
            // Without a delay the ring would stay empty and there would be no slot to read.
            if (delay_ == 0) {
                output.push_back(sample + gain_ * sample);
                continue;
            }
            // The ring holds the last `delay` inputs; the oldest is the one delayed by that much.
            if (history_.size() < static_cast<std::size_t>(delay_)) {
                // The first inputs have nothing before them to echo, so they pass unchanged while
                // the ring fills.
                history_.push_back(sample);
                output.push_back(sample);
                continue;
            }
            // The slot is read before it is overwritten. With delay 2 and inputs a, b, c, the ring
            // holds a and b when c arrives: c gets the echo of a and takes its slot, and slot_
            // moves on to b.
            double& delayed = history_[slot_];
            double result = sample;
            result += gain_ * delayed;
            output.push_back(result);
            delayed = sample;
            slot_ = slot_ + 1 == history_.size() ? 0 : slot_ + 1;
        }
    }

  private:
    int delay_;
    double gain_;
    std::vector<double> history_;
    std::size_t slot_ = 0;
};

// The streaming form of shiftFrequency. The filter is centred on its output, so samples come out
// kHilbertHalf inputs late until the end flushes the rest.
class OffsetStage {
  public:
    explicit OffsetStage(double offsetHz) : offsetHz_(offsetHz) {}

    void process(std::span<const double> input, bool end, std::vector<double>& output) {
        static const std::vector<double> kHilbert = buildHilbertTaps();
        buffer_.insert(buffer_.end(), input.begin(), input.end());
        received_ += static_cast<std::int64_t>(input.size());
        for (; next_ < received_ && (end || next_ + kHilbertHalf < received_); ++next_) {
            const std::int64_t n = next_;
            double quadrature = 0.0;
            for (int k = -kHilbertHalf; k <= kHilbertHalf; k += 2) {
                const std::int64_t index = n - k;
                if (index >= 0 && index < received_) {
                    quadrature += kHilbert[k + kHilbertHalf] *
                                  buffer_[static_cast<std::size_t>(index - base_)];
                }
            }
            // n counts from the start of the whole signal, not of the block, so the rotation runs
            // on without a jump between blocks.
            const double cycles = offsetHz_ * static_cast<double>(n) / kSampleRate;
            const double angle = kTwoPi * (cycles - std::floor(cycles));
            const double inPhase = buffer_[static_cast<std::size_t>(n - base_)];
            output.push_back(inPhase * std::cos(angle) - quadrature * std::sin(angle));
        }
        // The next output reaches back kHilbertHalf samples, so everything older can go.
        dropFront(buffer_, base_, std::max<std::int64_t>(next_ - kHilbertHalf, 0));
    }

  private:
    double offsetHz_;
    std::vector<double> buffer_;
    std::int64_t base_ = 0;
    std::int64_t received_ = 0;
    std::int64_t next_ = 0;
};

}  // namespace

// Clock, echo and offset: the stages before the noise, which needs their whole output's power.
struct ChannelStages {
    // Stages with nothing to do are left empty. The conditions have to match those in
    // simulateChannel, or the streamed and whole-signal results could differ.
    explicit ChannelStages(const ChannelSettings& settings) {
        validateChannelSettings(settings);
        if (settings.clockRatio != 1.0) {
            clock.emplace(settings.clockRatio);
        }
        if (settings.echoDelay > 0 || settings.echoGain != 0.0) {
            echo.emplace(settings.echoDelay, settings.echoGain);
        }
        if (settings.carrierOffsetHz != 0.0) {
            offset.emplace(settings.carrierOffsetHz);
        }
    }

    // Replaces `out` with the samples that are ready after this input.
    void process(std::span<const std::int16_t> input, bool end, std::vector<double>& out) {
        // The samples are widened without scaling, so powers and deviations are in int16 units.
        // Stages append to their output and read another vector, hence the cleared scratch buffer
        // and the swap after each one. The clock runs first, so the echo delay counts samples
        // after resampling. With `end` set, each stage receives the tail flushed by the one before
        // it in the same call; no input may follow.
        out.assign(input.begin(), input.end());
        if (clock) {
            between.clear();
            clock->process(out, end, between);
            out.swap(between);
        }
        if (echo) {
            between.clear();
            echo->process(out, between);
            out.swap(between);
        }
        if (offset) {
            between.clear();
            offset->process(out, end, between);
            out.swap(between);
        }
    }

    std::optional<ClockStage> clock;
    std::optional<EchoStage> echo;
    std::optional<OffsetStage> offset;
    std::vector<double> between;
};

// The first of two passes. The mean power returned by finish is what ChannelStream takes as
// meanPower, so both passes need the same input and settings to get the SNR asked for.
ChannelPowerMeter::ChannelPowerMeter(const ChannelSettings& settings)
    : stages_(std::make_unique<ChannelStages>(settings)) {}

// Defined here because destroying the unique_ptr needs the complete ChannelStages.
ChannelPowerMeter::~ChannelPowerMeter() = default;

void ChannelPowerMeter::push(std::span<const std::int16_t> input) {
    stages_->process(input, false, impaired_);
    add(impaired_);
}

// Flushes the samples the stages still hold back before dividing; leaving them out would give a
// mean over a shorter signal. Without any samples the result is 0.
double ChannelPowerMeter::finish() {
    stages_->process({}, true, impaired_);
    add(impaired_);
    return sum_ / static_cast<double>(std::max<std::uint64_t>(count_, 1));
}

// Squares are summed in signal order, as addNoise does.
void ChannelPowerMeter::add(const std::vector<double>& samples) {
    for (const double sample : samples) {
        sum_ += sample * sample;
    }
    count_ += samples.size();
}

// Noise state that outlives a block: the generator runs on from one call to the next, and the
// deviation is derived as in addNoise.
struct ChannelStream::Noise {
    Noise(double meanPower, double snrDb, std::uint64_t seed)
        : deviation(std::sqrt(meanPower / std::pow(10.0, snrDb / 10.0))), generator(seed) {}

    double deviation;
    std::mt19937_64 generator;
    double pending = 0.0;  // the second value of a Box-Muller pair, for the odd sample
};

// Without an SNR noise_ stays null and meanPower is not used.
ChannelStream::ChannelStream(const ChannelSettings& settings, double meanPower)
    : settings_(settings), stages_(std::make_unique<ChannelStages>(settings)) {
    if (settings.snrDb.has_value()) {
        noise_ = std::make_unique<Noise>(meanPower, *settings.snrDb, settings.seed);
    }
}

ChannelStream::~ChannelStream() = default;

// Appends the samples that are ready, which may be fewer than went in, or none while a filter
// waits for later input.
void ChannelStream::push(std::span<const std::int16_t> input, std::vector<std::int16_t>& output) {
    stages_->process(input, false, impaired_);
    deliver(output);
}

void ChannelStream::finish(std::vector<std::int16_t>& output) {
    stages_->process({}, true, impaired_);
    deliver(output);
}

// Adds noise, then gain, then silence, to one sample at a time. produced_ counts over the whole
// output: its parity tells which half of a noise pair is due, so a pair may straddle two blocks.
void ChannelStream::deliver(std::vector<std::int16_t>& output) {
    for (double sample : impaired_) {
        if (noise_) {
            if (produced_ % 2 == 0) {
                const double radius =
                    noise_->deviation * std::sqrt(-2.0 * std::log(uniformOpen(noise_->generator)));
                const double angle = kTwoPi * uniformOpen(noise_->generator);
                sample += radius * std::cos(angle);
                noise_->pending = radius * std::sin(angle);
            } else {
                sample += noise_->pending;
            }
        }
        // Computed even inside the silent stretch, and the noise is drawn there too, so an
        // overflow still throws and the samples after the silence get the same noise as without
        // it.
        std::int16_t value = gainAndClip(sample, settings_.gain);
        // Written so that a start and length near the int64 limit do not overflow.
        if (produced_ >= settings_.silenceStart &&
            produced_ - settings_.silenceStart < settings_.silenceLength) {
            // With start 100 and length 50, sample 149 is the last one blanked: 49 is below 50,
            // while sample 150 gives 50.
            value = 0;
        }
        output.push_back(value);
        ++produced_;
    }
}

// The whole-signal form, holding the complete signal in memory. The order matters: noise comes
// after clock, echo and offset so that its level follows their output, gain comes after noise and
// scales both alike, and silence comes last so that its samples are exactly zero.
std::vector<std::int16_t> simulateChannel(std::span<const std::int16_t> input,
                                          const ChannelSettings& settings) {
    validateChannelSettings(settings);
    std::vector<double> signal(input.begin(), input.end());
    if (settings.clockRatio != 1.0) {
        signal = resampleByRatio(signal, settings.clockRatio);
    }
    if (settings.echoDelay > 0 || settings.echoGain != 0.0) {
        signal = addEcho(signal, settings.echoDelay, settings.echoGain);
    }
    if (settings.carrierOffsetHz != 0.0) {
        signal = shiftFrequency(signal, settings.carrierOffsetHz);
    }
    if (settings.snrDb.has_value()) {
        signal = addNoise(signal, *settings.snrDb, settings.seed);
    }
    std::vector<std::int16_t> output = applyGainAndClip(signal, settings.gain);
    insertSilence(output, settings.silenceStart, settings.silenceLength);
    return output;
}

}  // namespace tarnview
