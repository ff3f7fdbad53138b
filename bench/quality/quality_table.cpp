// SPDX-License-Identifier: GPL-3.0-or-later
// quality_table: how good the decoded picture is under channel impairments, as a Markdown
// table on standard output. Progress and per-run details go to standard error.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/constants.h"
#include "engine/controls.h"
#include "quality_pictures.h"
#include "quality_run.h"
#include "transmit/photographs.h"
#include "transmit/test_pictures.h"

namespace tarnview {
namespace {

// Runs a list of impairment cases over five pictures and prints the scores as a Markdown table,
// followed by a note that explains selected rows with measured values. qualityCases builds the
// list, including the hands-free rows from addHandsFreeCases, and main calls measureQuality for
// each case and picture. The results form a grid, one row per case and one column per picture,
// which printTable and printNote read in the order of the two lists. printNote finds its rows by
// the start of their names, so renaming or reordering cases can change what it reports.
constexpr std::uint64_t kNoiseSeed = 11;
constexpr int kAlignedStartPacket = 3;
constexpr int kMisalignedStartPacket = 10;
constexpr int kClickFrames = 7;  // two before the click, the skip, then whole aligned frames
// Ratio 1.001 is corrected at 2000 - 400000 * 0.001.
constexpr double kClockRatio = 1.001;
constexpr int kMatchingClockSlider = 1600;
// Two steps tune 45.7 Hz, the closest the slider gets to 40 Hz: one step would leave 17.1 Hz over,
// two leave 5.7 Hz.
constexpr int kCarrierTuneForForty = 12;  // two steps of 22.87 Hz up
// Hands-free against the best a person could do with the sliders and a click.
constexpr double kFarOffsets[] = {110.0, -200.0};
constexpr int kCombinedStartPacket = 17;
constexpr double kCombinedOffset = 95.0;
constexpr double kCombinedClockRatio = 1.0005;

struct NamedPicture {
    std::string name;
    Canvas picture;
};

// The receiver's first two packets are the start-up zeros, so its frame packet r shows sender
// packet r + (first - 3), cyclically, and the sender's top line is drawn by receiver frame
// packet r0 = ((3 - first) mod 32) + 1, into band rows 3 r0 .. 3 r0 + 2. A click on band row
// 3 r0 sets the line countdown to 3 r0; the countdown loses three lines per packet and skips
// the packet while it stays above zero, so r0 - 1 packets are skipped. The frame counter then
// stands still while the sender moves on by r0 - 1 = (3 - first) mod 32 packets, which cancels
// the lead of first - 3.
int frameTopPacket(int firstPacket) {
    // The remainder of a negative number is negative in C++, so a whole frame is added before the
    // second modulo. For first packet 10, (3 - 10) % 32 is -7, which becomes 25, and the function
    // returns 26; first packet 3 gives a skip of 0 and returns 1.
    const int skip = ((kAlignedStartPacket - firstPacket) % kPacketsPerFrame + kPacketsPerFrame) %
                     kPacketsPerFrame;
    return skip + 1;
}

int frameTopClickRow(int firstPacket) {
    return kPictureTop + kLinesPerPacket * frameTopPacket(firstPacket);
}

int nearestCarrierTuneSlider(double offsetHz) {
    // Rounding to the nearest step leaves at most half a step, about 11.4 Hz, which is inside the
    // estimator's range of ±32.26 Hz. An offset of -200 Hz is -8.75 steps, rounds to -9 and gives
    // slider 1, which tunes -205.8 Hz.
    return kCarrierTuneSliderStart + static_cast<int>(std::lround(offsetHz / kCarrierTuneStepHz));
}

int matchingClockSlider(double clockRatio) {
    // Ratio 1.0005 gives 2000 - 200 = 1800. The rounding matters because 1.0005 has no exact
    // binary form, and a plain cast could cut a product just short of 200 to 199.
    return kClockErrorSliderStart - static_cast<int>(std::lround(400000 * (clockRatio - 1.0)));
}

// Adds the rows in which the receiver adjusts itself. For the far offsets and the combined case, a
// row with the best fixed settings goes in just before the Auto row with the same channel, so the
// two stand next to each other in the table. The other Auto rows repeat a signal that qualityCases
// has already listed.
void addHandsFreeCases(std::vector<QualityCase>& cases) {
    const HandsFreeSettings automatic = HandsFreeSettings::all();
    cases.push_back({.name = "carrier offset +40 Hz, Auto",
                     .channel = {.carrierOffsetHz = 40.0},
                     .handsFree = automatic});
    for (const double offset : kFarOffsets) {
        const int slider = nearestCarrierTuneSlider(offset);
        char manual[80];
        std::snprintf(manual, sizeof manual, "carrier offset %+.0f Hz, Carrier tune %d (%+.1f Hz)",
                      offset, slider, (slider - kCarrierTuneSliderStart) * kCarrierTuneStepHz);
        cases.push_back(
            {.name = manual, .channel = {.carrierOffsetHz = offset}, .carrierTuneSlider = slider});
        char automaticName[48];
        std::snprintf(automaticName, sizeof automaticName, "carrier offset %+.0f Hz, Auto", offset);
        cases.push_back({.name = automaticName,
                         .channel = {.carrierOffsetHz = offset},
                         .handsFree = automatic});
    }
    cases.push_back({.name = "clock error 0.1 %, Auto",
                     .channel = {.clockRatio = kClockRatio},
                     .handsFree = automatic});
    char misaligned[48];
    std::snprintf(misaligned, sizeof misaligned, "start packet %d, Auto", kMisalignedStartPacket);
    cases.push_back({.name = misaligned,
                     .firstPacket = kMisalignedStartPacket,
                     .frames = kClickFrames,
                     .handsFree = automatic});
    const ChannelSettings combined{.carrierOffsetHz = kCombinedOffset,
                                   .clockRatio = kCombinedClockRatio};
    char manual[120];
    std::snprintf(manual, sizeof manual,
                  "%+.0f Hz, clock 0.05 %%, start packet %d: Carrier tune %d, Clock error %d, "
                  "click on band row %d",
                  kCombinedOffset, kCombinedStartPacket, nearestCarrierTuneSlider(kCombinedOffset),
                  matchingClockSlider(kCombinedClockRatio),
                  frameTopClickRow(kCombinedStartPacket) - kPictureTop);
    // Fixed settings need three corrections at once here: slider 14 for +95 Hz, slider 1800 for
    // the clock and a click on band row 57, which is 3 * 19. clickRow is a window row and so
    // includes kPictureTop, which the name subtracts.
    cases.push_back({.name = manual,
                     .channel = combined,
                     .firstPacket = kCombinedStartPacket,
                     .frames = kClickFrames,
                     .clockErrorSlider = matchingClockSlider(kCombinedClockRatio),
                     .carrierTuneSlider = nearestCarrierTuneSlider(kCombinedOffset),
                     .clickRow = frameTopClickRow(kCombinedStartPacket)});
    char automaticName[80];
    std::snprintf(automaticName, sizeof automaticName,
                  "%+.0f Hz, clock 0.05 %%, start packet %d: Auto", kCombinedOffset,
                  kCombinedStartPacket);
    cases.push_back({.name = automaticName,
                     .channel = combined,
                     .firstPacket = kCombinedStartPacket,
                     .frames = kClickFrames,
                     .handsFree = automatic});
}

// The order matters beyond the layout of the table: caseIndex takes the first name that matches,
// so the plain carrier offset +40 Hz row has to come before the Carrier tune and Auto rows that
// begin with the same words. A new case whose name starts like a row used in the note belongs
// after that row.
std::vector<QualityCase> qualityCases() {
    std::vector<QualityCase> cases;
    cases.push_back({.name = "clean"});
    for (const double snr : {30.0, 20.0, 15.0, 10.0, 6.0}) {
        char name[48];
        std::snprintf(name, sizeof name, "white noise, SNR %.0f dB", snr);
        cases.push_back({.name = name, .channel = {.snrDb = snr, .seed = kNoiseSeed}});
    }
    // The first three offsets lie inside the estimator's ±32.26 Hz; 40 Hz lies outside and shows
    // what happens when it reads an alias.
    for (const double offset : {10.0, 25.0, -25.0, 40.0}) {
        char name[48];
        std::snprintf(name, sizeof name, "carrier offset %+.0f Hz", offset);
        cases.push_back({.name = name, .channel = {.carrierOffsetHz = offset}});
    }
    // The slider position and its tuning are written into the name by hand, so a change of
    // kCarrierTuneForForty has to be made here too.
    cases.push_back({.name = "carrier offset +40 Hz, Carrier tune 12 (+45.7 Hz)",
                     .channel = {.carrierOffsetHz = 40.0},
                     .carrierTuneSlider = kCarrierTuneForForty});
    cases.push_back({.name = "clock error 0.1 %, slider at 2000 (uncorrected)",
                     .channel = {.clockRatio = kClockRatio}});
    cases.push_back({.name = "clock error 0.1 %, slider at 1600 (matching)",
                     .channel = {.clockRatio = kClockRatio},
                     .clockErrorSlider = kMatchingClockSlider});
    cases.push_back({.name = "echo 3 samples x 0.4, equaliser off",
                     .channel = {.echoDelay = 3, .echoGain = 0.4}});
    cases.push_back({.name = "echo 3 samples x 0.4, equaliser on",
                     .channel = {.echoDelay = 3, .echoGain = 0.4},
                     .equaliser = true});
    char misaligned[64];
    std::snprintf(misaligned, sizeof misaligned, "start packet %d, no click",
                  kMisalignedStartPacket);
    // Sends as many frames as the clicked row below, so the two cases differ only in the click.
    cases.push_back(
        {.name = misaligned, .firstPacket = kMisalignedStartPacket, .frames = kClickFrames});
    char clicked[80];
    std::snprintf(clicked, sizeof clicked, "start packet %d, click on band row %d (window y %d)",
                  kMisalignedStartPacket, frameTopClickRow(kMisalignedStartPacket) - kPictureTop,
                  frameTopClickRow(kMisalignedStartPacket));
    cases.push_back({.name = clicked,
                     .firstPacket = kMisalignedStartPacket,
                     .frames = kClickFrames,
                     .clickRow = frameTopClickRow(kMisalignedStartPacket)});
    addHandsFreeCases(cases);
    return cases;
}

// pattern must hold exactly one conversion for a double, and a text beyond 31 characters is cut.
// An infinite value, such as the PSNR of a picture without any error, bypasses the pattern.
std::string formatted(const char* pattern, double value) {
    if (std::isinf(value)) {
        return "∞";
    }
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

using Results = std::vector<std::vector<Quality>>;

// Works by position: results[c] belongs to cases[c], and its entries follow the order of pictures,
// which the header uses as well. Each picture takes two columns, so header, rule and rows must all
// add two cells per picture.
void printTable(const std::vector<QualityCase>& cases, const std::vector<NamedPicture>& pictures,
                const Results& results) {
    std::string header = "| case |";
    std::string rule = "|---|";
    for (const NamedPicture& picture : pictures) {
        header += " " + picture.name + " PSNR (dB) | " + picture.name + " colour error |";
        rule += "---:|---:|";
    }
    std::printf("%s\n%s\n", header.c_str(), rule.c_str());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::string row = "| " + cases[c].name + " |";
        for (const Quality& quality : results[c]) {
            // With no frame measured the scores still hold their initial 0, which would read as a
            // real value, so the cells say so in words.
            if (quality.framesMeasured == 0) {
                row += " no frame | no frame |";
                continue;
            }
            row += " " + formatted("%.1f", quality.psnrDb) + " | " +
                   formatted("%.2f", quality.colourError) + " |";
        }
        std::printf("%s\n", row.c_str());
    }
}

// "a / b / c" over the pictures, in their order.
template <typename Field>
std::string perPicture(const std::vector<Quality>& row, const char* pattern, Field field) {
    std::string text;
    for (const Quality& quality : row) {
        text += (text.empty() ? "" : " / ") + formatted(pattern, field(quality));
    }
    return text;
}

// Returns the first case whose name starts with prefix, or 0 when none does. As the clean case is
// listed first, an unmatched prefix selects the clean row.
std::size_t caseIndex(const std::vector<QualityCase>& cases, const std::string& prefix) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
        if (cases[c].name.starts_with(prefix)) {
            return c;
        }
    }
    return 0;
}

// Measured values are filled in from results, but the frame counts, the block size, the size of
// the slider move and the estimator's range are part of the text, so a change to any of them has
// to be repeated here.
void printNote(const std::vector<QualityCase>& cases, const std::vector<NamedPicture>& pictures,
               const Results& results) {
    std::string names;
    for (const NamedPicture& picture : pictures) {
        names += (names.empty() ? "" : " / ") + picture.name;
    }
    const auto track = [](const Quality& q) { return q.frequencyTrack; };
    const auto moves = [](const Quality& q) { return static_cast<double>(q.syncChanges); };
    const auto agreement = [](const Quality& q) { return static_cast<double>(q.lowestAgreement); };
    const auto psnr = [](const Quality& q) { return q.psnrDb; };
    const auto sync = [](const Quality& q) { return static_cast<double>(q.lastSyncPosition); };
    const std::vector<Quality>& clean = results[caseIndex(cases, "clean")];
    const std::vector<Quality>& forty = results[caseIndex(cases, "carrier offset +40 Hz")];
    // The longer prefix is needed to get past the plain +40 Hz row, which comes first.
    const std::vector<Quality>& tuned =
        results[caseIndex(cases, "carrier offset +40 Hz, Carrier tune")];
    const std::vector<Quality>& plus25 = results[caseIndex(cases, "carrier offset +25 Hz")];
    const int topPacket = frameTopPacket(kMisalignedStartPacket);
    const int topRow = kLinesPerPacket * topPacket;

    std::printf("\n");
    std::printf(
        "Each case sends 5 frames of each picture (7 in the two start-packet rows) through the "
        "transmitter, the channel simulator and the receiver, in process, in blocks of 1024 "
        "samples. Decoded pixel (x, y) is picture-area pixel (2x, 110 + 2y) when a frame "
        "completes; PSNR and the colour error (mean absolute difference per channel, 0..255) "
        "are taken over the last two completed frames together. Noise is white over 0..4000 Hz "
        "with seed %llu. Values per picture below are %s.\n\n",
        static_cast<unsigned long long>(kNoiseSeed), names.c_str());
    // The arguments follow the order of the text. The 64.52 Hz subtracted there is twice the range
    // of 32.26 Hz, the spacing at which readings repeat. The strings from perPicture are
    // temporaries that live until printf returns, so their c_str() pointers stay valid.
    std::printf(
        "Carrier offset +40 Hz is beyond the frequency estimator's unambiguous range of "
        "±32.26 Hz, where it reads 40 - 64.52 = -24.52 Hz. The frequency track, which follows "
        "minus the offset (%s Hz at +25 Hz), ends at %s Hz instead of about -40 Hz (the alias "
        "would give +24.52 Hz). The "
        "preamble alignment moved %s times after start-up (clean channel: %s; last position %s "
        "against %s when clean) and the preamble agreement fell as low as %s (clean: never "
        "below %s). The picture is decoded with the wrong carrier and mostly at wrong "
        "alignments: PSNR %s dB. Moving the Carrier tune slider two steps up (+45.7 Hz) leaves "
        "-5.7 Hz for the "
        "estimator: the track ends at %s Hz and PSNR is %s dB.\n\n",
        perPicture(plus25, "%+.2f", track).c_str(), perPicture(forty, "%+.2f", track).c_str(),
        perPicture(forty, "%.0f", moves).c_str(), perPicture(clean, "%.0f", moves).c_str(),
        perPicture(forty, "%.0f", sync).c_str(), perPicture(clean, "%.0f", sync).c_str(),
        perPicture(forty, "%.0f", agreement).c_str(), perPicture(clean, "%.0f", agreement).c_str(),
        perPicture(forty, "%.1f", psnr).c_str(), perPicture(tuned, "%+.2f", track).c_str(),
        perPicture(tuned, "%.1f", psnr).c_str());
    // For start packet 10 the numbers are a lead of 7, top packet 26, band rows 78..80 and a
    // countdown of 78. After 25 packets the countdown is 78 - 75 = 3, still above zero; the next
    // packet brings it to 0 and is drawn. So 25 are skipped, and 7 + 25 = 32.
    std::printf(
        "Frame alignment: the receiver's first two packets are its start-up zeros, so a "
        "transmission started at packet %d leads it by %d packets and the sender's top line is "
        "drawn by receiver frame packet %d, band rows %d..%d. A left click on band row %d "
        "(clickPicture at window y %d, made after two completed frames) sets the line "
        "countdown to %d; the countdown loses three lines per packet and the packet is skipped "
        "while it stays above zero, so %d packets are skipped while the sender moves on, and "
        "%d + %d = 32 brings the top line to the top. The bars are the same on every line, so "
        "the misalignment costs them nothing.\n",
        kMisalignedStartPacket, kMisalignedStartPacket - kAlignedStartPacket, topPacket, topRow,
        topRow + kLinesPerPacket - 1, topRow, kPictureTop + topRow, topRow, topPacket - 1,
        kMisalignedStartPacket - kAlignedStartPacket, topPacket - 1);
}

}  // namespace
}  // namespace tarnview

int main() {
    using namespace tarnview;
    const auto started = std::chrono::steady_clock::now();
    // This order fixes the columns of the table and the order of the values in the note.
    const std::vector<NamedPicture> pictures = {{"smooth", smoothTestPicture()},
                                                {"diagonal", diagonalTestPicture()},
                                                {"bars", colourBars()},
                                                {"chelsea", photograph("chelsea")},
                                                {"rocket", photograph("rocket")}};
    const std::vector<QualityCase> cases = qualityCases();

    std::vector<std::vector<Quality>> results;
    for (const QualityCase& qualityCase : cases) {
        // results does not grow while row is being filled, so this reference stays valid. The
        // quality reference below is read before the next emplace_back on row, which may move the
        // elements.
        std::vector<Quality>& row = results.emplace_back();
        for (const NamedPicture& picture : pictures) {
            const Quality& quality = row.emplace_back(measureQuality(picture.picture, qualityCase));
            std::fprintf(stderr,
                         "%-52s %-8s frames %d (measured %d)  PSNR %6.2f dB  error %6.2f  "
                         "track %+8.3f Hz  sync moves %3d  agreement >= %d\n",
                         qualityCase.name.c_str(), picture.name.c_str(), quality.framesCompleted,
                         quality.framesMeasured, quality.psnrDb, quality.colourError,
                         quality.frequencyTrack, quality.syncChanges, quality.lowestAgreement);
        }
    }
    printTable(cases, pictures, results);
    printNote(cases, pictures, results);

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "%zu cases x %zu pictures in %.1f s\n", cases.size(), pictures.size(),
                 seconds);
    return 0;
}
