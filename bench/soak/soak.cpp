// SPDX-License-Identifier: GPL-3.0-or-later
// A day of simulated reception, decoded offline: our transmitter sends the smooth test picture
// packet by packet through streaming channel stages (sender clock, carrier shift, background
// noise) with a burst every few minutes, and the receiver takes the result in 1024-sample
// capture blocks. Prints a Markdown summary: speed, peak memory, and per burst kind the frames
// the picture needs to come back and whether the displays came back.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "burst_tracker.h"
#include "engine/receiver.h"
#include "frame_quality.h"
#include "stream_stages.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

// Runs a long simulated reception and reports how the picture survives the bursts laid over it.
// run() pulls capture blocks from SoakSignal and hands them to the Receiver, which reports each
// packet to SoakObserver; the observer scores it and passes the result to BurstTracker. The loop
// brackets feedBlock() with the tracker's burstStarted() and burstEnded(), and that order decides
// which frames count as before and after. The number of samples produced so far is the clock for
// the schedule, the sender's drift and the progress messages. Counters and tallies end up in a
// Markdown report.
constexpr int kCaptureBlock = 1024;
constexpr int kFirstPacket = 3;  // lines frames up with a receiver started with the signal
constexpr double kSilenceDbfs = -90.0;
constexpr double kClippingGain = 10.0;  // +20 dB: the -6 dBFS carrier peaks 14 dB over full scale
constexpr double kCarrierJumpHz = 25.0;
constexpr double kSlowClockRatio = 1.001;
constexpr std::int64_t kSamplesPerHour = 3600LL * kSampleRate;

struct Options {
    double hours = 24.0;
    double minutesBetweenBursts = 10.0;
    double burstSeconds = 30.0;
    double snrDb = 30.0;
    std::uint64_t seed = 1;
    std::string frameLog;  // CSV of every frame's PSNR; empty for none
    bool handsFree = false;
    double clockDriftPpmPerHour = 0.0;  // the sender's clock wanders on top of the bursts
};

// Ends the process with status 2. Because it does not return, parseNumber() needs no value for the
// failing case, and code after a check can rely on it.
[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "soak: " << problem << "\n"
              << "usage: soak [--hours H] [--minutes-between-bursts M] [--burst-seconds S]\n"
              << "            [--snr DB] [--seed N] [--frame-log FILE.csv] [--auto]\n"
              << "            [--clock-drift PPM_PER_HOUR]\n";
    std::exit(2);
}

double parseNumber(std::string_view name, const char* text) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        // stod() stops at the first character it cannot use, so the length check is what rejects
        // 10min; the finite check rejects inf and nan, which stod() accepts. Both cases, and the
        // exceptions for text without a number or out of range, end in the usage message below.
        if (used == std::string_view(text).size() && std::isfinite(value)) {
            return value;
        }
    } catch (const std::exception&) {
    }
    usage(std::string(name) + " needs a number, got '" + text + "'");
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--auto") {
            options.handsFree = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage(std::string(name) + " needs a value");
        }
        const char* value = argv[++i];
        if (name == "--hours") {
            options.hours = parseNumber(name, value);
        } else if (name == "--minutes-between-bursts") {
            options.minutesBetweenBursts = parseNumber(name, value);
        } else if (name == "--burst-seconds") {
            options.burstSeconds = parseNumber(name, value);
        } else if (name == "--snr") {
            options.snrDb = parseNumber(name, value);
        } else if (name == "--seed") {
            const double seed = parseNumber(name, value);
            if (seed < 0.0 || seed != std::floor(seed)) {
                usage("--seed needs a whole number not below 0");
            }
            options.seed = static_cast<std::uint64_t>(seed);
        } else if (name == "--frame-log") {
            options.frameLog = value;
        } else if (name == "--clock-drift") {
            options.clockDriftPpmPerHour = parseNumber(name, value);
            if (std::fabs(options.clockDriftPpmPerHour) > 1000.0) {
                usage("--clock-drift must lie within ±1000 ppm per hour");
            }
        } else {
            usage("unknown option " + std::string(name));
        }
    }
    if (options.hours <= 0.0 || options.hours > 1000.0) {
        usage("--hours must lie in (0, 1000]");
    }
    // A burst must end, and its recovery be watched, before the next one starts.
    const double watchedMinutes =
        kWatchedFrames * kPacketsPerFrame * kSamplesPerPacket / 8000.0 / 60.0;
    // Ten frames of 32 packets of 2448 samples take 97.92 s at 8000 samples a second, and a minute
    // is added on top. A 30 s burst therefore needs starts at least 187.92 s apart: 3.14 minutes
    // pass, 3.13 do not.
    if (options.burstSeconds <= 0.0 ||
        options.minutesBetweenBursts * 60.0 < options.burstSeconds + watchedMinutes * 60.0 + 60.0) {
        usage(
            "bursts need more room: --minutes-between-bursts must exceed --burst-seconds by "
            "the " +
            std::to_string(static_cast<int>(watchedMinutes * 60.0 + 60.0)) +
            " s in which recovery is watched");
    }
    return options;
}

// Peak resident set size so far, in kB, from /proc/self/status; -1 where it cannot be read.
long peakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// Mean power of one frame of the transmission, in 16-bit units squared.
double signalPower(const Canvas& picture) {
    const std::vector<std::int16_t> frame =
        transmitFrames(picture, 1, TransmitterSettings{.firstPacket = kFirstPacket});
    double sum = 0.0;
    for (const std::int16_t sample : frame) {
        sum += static_cast<double>(sample) * sample;
    }
    return sum / static_cast<double>(frame.size());
}

// Turns the receiver's packet reports into scores. It copies the source into its scorer but only
// refers to the receiver and the tracker, so both must outlive it. run() sets samplesFed, and the
// report reads the other counters at the end.
class SoakObserver : public PacketObserver {
  public:
    SoakObserver(const Receiver& receiver, const Canvas& source, BurstTracker& tracker,
                 std::ostream* frameLog)
        : receiver_(receiver), scorer_(source), tracker_(tracker), frameLog_(frameLog) {}

    // The order matters for one packet: packetDone() refreshes the bar heights and the waterfall
    // state first, the band is scored against the roll of earlier frames, and frameDone() comes
    // last, since it may run the display check or close the burst.
    void packetCompleted(const PacketReport& report) override {
        ++packets;
        if (!std::isfinite(report.levelRatio)) {
            ++nonFiniteRatios;
        }
        tracker_.packetDone();
        if (report.drawn) {
            // The roll may slip by a packet around a burst; a band counts at its best neighbour.
            const int slot = report.framePacket - 1;
            std::int64_t squares = std::numeric_limits<std::int64_t>::max();
            // Adding 31, 32 or 33 before the modulo tries the previous, same and next roll without
            // a negative operand: from roll 0 these are 31, 0 and 1.
            for (int step = kPacketsPerFrame - 1; step <= kPacketsPerFrame + 1; ++step) {
                const int roll = (lastRoll_ + step) % kPacketsPerFrame;
                squares =
                    std::min(squares, scorer_.bandSquares(receiver_.pictureStage(), slot, roll));
            }
            tracker_.bandDone(slot, squares);
        }
        if (!report.frameCompleted) {
            return;
        }
        const FrameScore score = scorer_.score(receiver_.pictureStage().picture());
        ++frames;
        if (score.shownDb < score.alignedDb - 1.0) {
            ++framesRolled;
        }
        // A frame at 20 dB or less has no meaningful best roll, so it neither counts as a change
        // nor replaces lastRoll_. Good frames at roll 4 on both sides of a burst count no change;
        // 4 and then 5 count one. The comparison must come before lastRoll_ is updated.
        if (frames > 1 && score.rollPackets != lastRoll_ && score.alignedDb > 20.0) {
            ++rollChanges;
        }
        if (score.alignedDb > 20.0) {
            lastRoll_ = score.rollPackets;
        }
        if (frameLog_ != nullptr) {
            *frameLog_ << frames << ',' << static_cast<double>(samplesFed) / kSampleRate << ','
                       << score.shownDb << ',' << score.alignedDb << ',' << score.rollPackets
                       << '\n';
        }
        // The tracker gets the aligned value, so a lost packet that merely rolls the picture is
        // not taken for a failed recovery.
        tracker_.frameDone(score.alignedDb);
    }

    std::int64_t samplesFed = 0;  // at the end of the block being fed
    std::int64_t packets = 0;
    std::int64_t frames = 0;
    std::int64_t nonFiniteRatios = 0;
    std::int64_t framesRolled = 0;  // shown more than 1 dB below the best alignment
    std::int64_t rollChanges = 0;
    int lastRoll() const { return lastRoll_; }

  private:
    const Receiver& receiver_;
    FrameScorer scorer_;
    BurstTracker& tracker_;
    std::ostream* frameLog_;
    int lastRoll_ = 0;
};

// Median and maximum of a histogram over `bursts` bursts, of which `beyond` lay past its end.
template <std::size_t N>
std::string formatRecovery(const std::array<int, N>& histogram, int bursts, int beyond) {
    if (bursts == 0) {
        return "| – | – |";
    }
    int highest = 0;
    int median = -1;
    int seen = 0;
    for (std::size_t n = 0; n < N; ++n) {
        const int count = histogram[n];
        if (count > 0) {
            highest = static_cast<int>(n);
        }
        seen += count;
        // The total includes the bursts beyond the end, which never add to seen. With 4 bursts,
        // back at frames 1, 2, 3 and never, the test first holds at seen = 3, so the median is 3.
        // With 2 of 3 beyond, seen stops at 1 and the median prints as past the end.
        if (median < 0 && 2 * seen >= bursts + 1) {
            median = static_cast<int>(n);
        }
    }
    const std::string over = "> " + std::to_string(N - 1);
    const std::string medianText = median >= 0 ? std::to_string(median) : over;
    const std::string maxText = beyond > 0 ? over : std::to_string(highest);
    return "| " + medianText + " | " + maxText + " |";
}

std::string fixed(double value, int decimals) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    return text.data();
}

// Bursts are numbered from 1, so the first spacing stays undisturbed and gives the tracker frames
// for its first baseline. With the default options 143 bursts fit into 24 hours: number 144 would
// start on the sample after the last.
struct Schedule {
    std::int64_t spacing;  // samples from one burst start to the next
    std::int64_t length;   // samples of a short burst

    std::int64_t start(std::int64_t burst) const { return burst * spacing; }
    // Numbers 1 to 6 give the kinds in the order the enum declares them, and 7 is silence again;
    // kBurstKinds must match the enum.
    static BurstKind kind(std::int64_t burst) {
        return static_cast<BurstKind>((burst - 1) % kBurstKinds);
    }
};

// What the receiver hears, one capture block at a time: the transmission through the sender's
// clock, the carrier shift and the background noise, with every burst of the schedule laid over
// it.
class SoakSignal {
  public:
    struct Block {
        // A view into the signal's own buffer: the next call of nextBlock() overwrites it, so the
        // samples must be used before then.
        std::span<const std::int16_t> samples;
        std::optional<BurstKind> burstStarted;  // the burst's first sample is in this block
        bool burstEnded = false;  // its last sample is; a lasting change ends where it starts
    };

    SoakSignal(const Canvas& picture, const Options& options);

    // The next kCaptureBlock samples, fewer at the end of the run.
    Block nextBlock();

    std::int64_t produced() const { return produced_; }
    bool finished() const { return produced_ == total_; }

  private:
    double nextSample(Block& block);
    void startBurst();

    // Referred to, not copied: the picture is read again for every packet and must outlive the
    // signal.
    const Canvas& picture_;
    std::int64_t total_;
    Schedule schedule_;
    double noiseDeviation_;
    double silenceDeviation_;
    double signalDeviation_;

    Transmitter transmitter_{TransmitterSettings{.firstPacket = kFirstPacket}};
    ClockStretcher clock_;
    FrequencyShifter shifter_;
    GaussianNoise background_;
    // A generator of its own, so that bursts draw nothing from background_ and its sequence stays
    // the same whatever the schedule.
    GaussianNoise burstNoise_;

    std::array<std::int16_t, kSamplesPerPacket> packet_{};
    std::vector<double> stretched_;  // the current packet after the sender's clock
    std::size_t nextStretched_ = 0;
    std::array<std::int16_t, kCaptureBlock> block_{};

    std::int64_t produced_ = 0;
    std::int64_t nextBurst_ = 1;
    BurstKind kind_ = BurstKind::kSilence;
    std::int64_t burstEnd_ = -1;  // first sample after the running short burst
    int carrierJumps_ = 0;
    int clockChanges_ = 0;
    double clockRatio_ = 1.0;     // set by the clock-change bursts
    double clockDriftPerSample_;  // added to it, growing with time
};

SoakSignal::SoakSignal(const Canvas& picture, const Options& options)
    : picture_(picture),
      total_(static_cast<std::int64_t>(std::llround(options.hours * kSamplesPerHour))),
      schedule_{
          .spacing = static_cast<std::int64_t>(
              std::llround(options.minutesBetweenBursts * 60.0 * kSampleRate)),
          .length = static_cast<std::int64_t>(std::llround(options.burstSeconds * kSampleRate))},
      background_(options.seed),
      burstNoise_(options.seed + 1),
      clockDriftPerSample_(options.clockDriftPpmPerHour * 1e-6 / kSamplesPerHour) {
    const double power = signalPower(picture);
    // SNR is a power ratio, so 30 dB divides the power by 1000, and the square root gives the
    // deviation that scales the noise. The silence level is an amplitude, hence the 20 in its
    // exponent: -90 dB gives 32768 x 10^-4.5, about 1.04 units.
    noiseDeviation_ = std::sqrt(power / std::pow(10.0, options.snrDb / 10.0));
    silenceDeviation_ = 32768.0 * std::pow(10.0, kSilenceDbfs / 20.0);
    signalDeviation_ = std::sqrt(power);
    stretched_.reserve(2 * kSamplesPerPacket);
}

SoakSignal::Block SoakSignal::nextBlock() {
    Block block;
    std::size_t filled = 0;
    while (filled < block_.size() && produced_ < total_) {
        const double value = nextSample(block);
        // Rounding and clamping come before the cast, because converting a double outside the
        // 16-bit range is undefined. The clamp also does the clipping of the clipping burst: a
        // sample of 5000 becomes 50000 and leaves as 32767.
        block_[filled++] =
            static_cast<std::int16_t>(std::clamp(std::nearbyint(value), -32768.0, 32767.0));
        ++produced_;
    }
    block.samples = std::span<const std::int16_t>(block_.data(), filled);
    return block;
}

double SoakSignal::nextSample(Block& block) {
    // Both values are 0 at first, so the first call fetches a packet. A loop rather than a single
    // test also covers a packet that leaves the clock stage with no samples.
    while (nextStretched_ == stretched_.size()) {
        // The ratio is set once per packet, so a clock change that starts mid-packet takes hold
        // with the next packet fetched. A drift of 10 ppm per hour gives 1.00001 after the first
        // hour.
        clock_.setRatio(clockRatio_ + clockDriftPerSample_ * static_cast<double>(produced_));
        transmitter_.writePacket(picture_, packet_);
        stretched_.clear();
        nextStretched_ = 0;
        for (const std::int16_t sample : packet_) {
            clock_.push(sample, stretched_);
        }
    }
    const double sample = stretched_[nextStretched_++];
    // The index passes through every value one by one, so an equality test cannot miss a start. It
    // comes before the shifter, so that a carrier jump applies from this very sample.
    if (produced_ == schedule_.start(nextBurst_)) {
        startBurst();
        block.burstStarted = kind_;
        block.burstEnded = isLasting(kind_);
    }
    // The shifter and the background generator keep running through a burst, even where their
    // output is replaced below, so both carry on afterwards without a gap in their sequence.
    double value = shifter_.push(sample) + noiseDeviation_ * background_.next();
    if (produced_ < burstEnd_) {
        switch (kind_) {
            case BurstKind::kSilence:
                value = silenceDeviation_ * burstNoise_.next();
                break;
            case BurstKind::kZeros:
                value = 0.0;
                break;
            case BurstKind::kClipping:
                value *= kClippingGain;
                break;
            case BurstKind::kNoise:
                value = signalDeviation_ * burstNoise_.next();
                break;
            case BurstKind::kCarrierJump:
            case BurstKind::kClockChange:
                break;
        }
        // Marks the burst's last sample: one that starts at 1000 and lasts 500 has burstEnd_ 1500
        // and ends with sample 1499.
        block.burstEnded = block.burstEnded || produced_ + 1 == burstEnd_;
    }
    return value;
}

// The lasting changes take effect here and stay until the next of their kind.
void SoakSignal::startBurst() {
    kind_ = Schedule::kind(nextBurst_);
    ++nextBurst_;
    if (kind_ == BurstKind::kCarrierJump) {
        // Going round +25, 0, -25, 0 makes each jump 25 Hz in size and returns to the unshifted
        // carrier every second time.
        constexpr std::array<double, 4> kOffsets{kCarrierJumpHz, 0.0, -kCarrierJumpHz, 0.0};
        shifter_.setOffsetHz(kOffsets[static_cast<std::size_t>(carrierJumps_++ % 4)]);
    } else if (kind_ == BurstKind::kClockChange) {
        clockRatio_ = clockChanges_++ % 2 == 0 ? kSlowClockRatio : 1.0;
    }
    // For a lasting change the end equals the current sample, so nextSample() never enters its
    // burst branch for it.
    burstEnd_ = isLasting(kind_) ? produced_ : produced_ + schedule_.length;
}

// Speed and memory of the run, for the report.
struct RunFigures {
    double audioSeconds = 0.0;
    double wallSeconds = 0.0;
    long rssAtHourKb = -1;  // -1: the run was shorter than an hour
    long rssAtEndKb = -1;
};

std::string tableRow(BurstKind kind, const KindTally& tally) {
    std::string reference = "–";
    if (tally.bursts > 0) {
        reference = fixed(tally.baselineSum / tally.bursts, 1);
        if (kind == BurstKind::kClockChange) {
            reference += " before, " + fixed(tally.settledSum / tally.bursts, 1) + " settled";
        }
    }
    // formatRecovery() brings its own bars, so none are added around it. The band histogram passes
    // 0 for bursts beyond its end, because each short burst has a bin; one still damaged at the
    // last watched band sits in the top one.
    return "| " + std::string(burstName(kind)) + " | " + std::to_string(tally.bursts) + " | " +
           reference + " " +
           formatRecovery(tally.recoveryHistogram, tally.bursts, tally.notRecovered) + " " +
           std::to_string(tally.notRecovered) + " " +
           (isLasting(kind) ? std::string("| – | – |")
                            : formatRecovery(tally.bandRecoveryHistogram, tally.bursts, 0)) +
           " " +
           (tally.bursts > 0 ? fixed(tally.barBeforeSum / tally.bursts, 0) + " -> " +
                                   fixed(tally.barAfterSum / tally.bursts, 0)
                             : std::string("–")) +
           " | " + std::to_string(tally.displaysBack) + " of " + std::to_string(tally.bursts) +
           " |\n";
}

void printReport(std::ostream& out, const Options& options, const RunFigures& figures,
                 const SoakObserver& observer, const BurstTracker& tracker) {
    out << "## Soak: " << fixed(options.hours, 2) << " h of simulated reception\n\n"
        << "- Signal: the smooth test picture from packet " << kFirstPacket
        << ", carrier at -6 dBFS, white background noise at SNR " << fixed(options.snrDb, 0)
        << " dB, seed " << options.seed << "; a burst every "
        << fixed(options.minutesBetweenBursts, 1) << " min, short bursts "
        << fixed(options.burstSeconds, 0) << " s, kinds in turn; the sender's clock drifts by "
        << fixed(options.clockDriftPpmPerHour, 1) << " ppm per hour on top of the clock bursts. "
        << (options.handsFree ? "Hands-free on." : "Hands-free off: every slider at its start.")
        << "\n"
        << "- Audio: " << fixed(figures.audioSeconds / 3600.0, 2) << " h, " << observer.packets
        << " packets, " << observer.frames << " frames; wall time " << fixed(figures.wallSeconds, 1)
        << " s (" << fixed(figures.audioSeconds / figures.wallSeconds, 0) << " x real time, "
        << fixed(1e6 * figures.wallSeconds / static_cast<double>(observer.packets), 0)
        << " µs per packet including signal generation).\n"
        << "- Peak RSS (VmHWM): at 1 h "
        << (figures.rssAtHourKb >= 0
                ? fixed(static_cast<double>(figures.rssAtHourKb) / 1024.0, 1) + " MB"
                : std::string("n/a (run shorter than 1 h)"))
        << ", at the end " << fixed(static_cast<double>(figures.rssAtEndKb) / 1024.0, 1) << " MB.\n"
        << "- Packets with levelSmoothed, waterfallLevel, frequencyTrack or chartLastY not "
           "finite: "
        << tracker.nonFinitePackets() << ". Packets whose quality ratio was not finite "
        << "(digital zeros give 0 / 0): " << observer.nonFiniteRatios << ".\n"
        << "- Frame alignment: the best roll changed " << observer.rollChanges << " times; "
        << observer.framesRolled << " of " << observer.frames
        << " frames were shown more than 1 dB below their best alignment (rolled by whole "
           "packets, fixed by a click on the picture); final roll "
        << observer.lastRoll() << " packets.\n\n"
        << "| burst | bursts | reference PSNR (dB, mean) | frames to within 1 dB, median | "
           "max | not back in "
        << kWatchedFrames
        << " frames | last damaged packet, median | max | level bar before -> after (px, "
           "mean) | displays back |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (int k = 0; k < kBurstKinds; ++k) {
        out << tableRow(static_cast<BurstKind>(k), tracker.tallies()[static_cast<std::size_t>(k)]);
    }
    // Much of the legend is built from the tracker's constants and follows them. The 1 dB margin,
    // the 3 baseline frames and the four display values are fixed text, to be edited along with
    // the code they describe.
    out << "\nFrames are counted from the first frame completed after the burst's last sample "
           "reached the receiver (for the lasting changes: after the change); that frame still "
           "holds packets drawn during the burst, so 2 is the least a burst ending mid-frame "
           "can take. PSNR is of the decoded 128 x 96 picture against the source at the best "
           "roll by whole packets. Reference: the median of the 3 frames before the burst; for "
           "the clock change (with hands-free off the Clock error slider stays at 2000), the "
           "median of frames "
        << kSettledFirst << ".." << kSettledLast
        << " after the change (the new steady state). Displays back: at frame "
        << kDisplayCheckFrame
        << " after the burst the four display values are finite and were finite at every "
           "packet since the burst began, the waterfall still advances, and the level bar's "
           "green height is within "
        << kLevelBarTolerance << " pixels of the range it covered over the " << kLevelBarWindow
        << " packets before the burst (for the lasting changes, which move the quality ratio "
           "the bar shows: over the last "
        << kLevelBarWindow << " packets of frame " << kWatchedFrames
        << "). Last damaged packet: of the first " << kWatchedBands
        << " packets drawn after a short burst's end, the last whose three lines had more than "
        << kBandDamageFactor
        << " times the mean squared error of a packet's lines in the frame before the burst "
           "(0: none); the packets in flight when the burst ended count, so this is the time "
           "until the picture is whole again, in packets of "
        << fixed(1000.0 * kSamplesPerPacket / kSampleRate, 0) << " ms.\n";
}

int run(const Options& options) {
    std::ofstream frameLog;
    if (!options.frameLog.empty()) {
        frameLog.open(options.frameLog);
        if (!frameLog) {
            std::cerr << "soak: cannot write " << options.frameLog << "\n";
            return 2;
        }
        frameLog << "frame,seconds,shown_psnr_db,aligned_psnr_db,roll_packets\n";
    }

    const Canvas picture = smoothTestPicture();
    SoakSignal signal(picture, options);
    Receiver receiver;
    if (options.handsFree) {
        receiver.handsFree().setSettings(HandsFreeSettings::all());
    }
    BurstTracker tracker(receiver, &std::cerr);
    SoakObserver observer(receiver, picture, tracker, frameLog.is_open() ? &frameLog : nullptr);
    receiver.setObserver(&observer);

    RunFigures figures;
    const auto started = std::chrono::steady_clock::now();
    while (!signal.finished()) {
        const SoakSignal::Block block = signal.nextBlock();
        // Before feedBlock(), so that the baseline and the bar range come from packets decoded
        // before the burst's first sample arrives.
        if (block.burstStarted) {
            tracker.burstStarted(*block.burstStarted);
        }
        const std::int64_t produced = signal.produced();
        // Set before the block is fed, because the observer writes it to the frame log while the
        // block is being decoded.
        observer.samplesFed = produced;
        receiver.feedBlock(block.samples);
        // After feedBlock(), so a frame completed in the block that holds the burst's last sample
        // still belongs to the burst and is not taken as the first frame of recovery.
        if (block.burstEnded) {
            tracker.burstEnded();
        }
        if (figures.rssAtHourKb < 0 && produced >= kSamplesPerHour) {
            figures.rssAtHourKb = peakRssKb();
        }
        // A full block advances the count by 1024, so exactly one of them per hour leaves a
        // remainder below 1024. The very first block has the remainder 1024 and prints nothing.
        if (produced % kSamplesPerHour < kCaptureBlock) {
            std::cerr << "soak: " << produced / kSamplesPerHour << " h of audio, "
                      << observer.frames << " frames, peak RSS " << peakRssKb() << " kB\n";
        }
    }
    figures.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    figures.rssAtEndKb = peakRssKb();
    figures.audioSeconds = static_cast<double>(signal.produced()) / kSampleRate;

    // A burst whose tenth frame had not completed when the audio ran out is missing from the
    // tables, since finish() runs only at that frame or at the next burst's start.
    printReport(std::cout, options, figures, observer, tracker);
    return 0;
}

}  // namespace
}  // namespace tarnview

// Exit status: 0 after a full run, 1 for an exception, 2 for bad options or a frame log that
// cannot be opened.
int main(int argc, char** argv) {
    try {
        return tarnview::run(tarnview::parseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "soak: " << error.what() << "\n";
        return 1;
    }
}
