// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/frame_aligner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tarnview {
namespace {

using PictureLine = std::array<Rgb, kBandColumns>;

// A sender's frame as a grey level per line.
using Picture = std::function<int(int line)>;

// A vertical ramp: neighbouring lines differ by 2, the last line and the first by 190.
int ramp(int line) {
    return 40 + 2 * line;
}
// Colour bars: every line alike.
int bars(int /*line*/) {
    return 120;
}
// Stripes: every boundary, the frame's included, differs by the same 20.
int stripes(int line) {
    return 100 + 20 * (line % 2);
}

PictureLine lineOf(const Picture& picture, int line) {
    PictureLine pixels;
    pixels.fill(rgb(picture(line), picture(line), picture(line)));
    return pixels;
}

struct Decision {
    int packet;  // 1 for the first packet fed
    std::int32_t packetsUp;
};

// Feeds `packets` drawn packets of a sender whose frame is `shift` packets ahead of the
// receiver's slots: slot 1 shows the sender's packet shift + 1. Every packet follows a trusted
// one except the first and those listed in `breaks`, which come after a distrusted one.
std::vector<Decision> feed(const Picture& picture, int shift, int packets,
                           const std::vector<int>& breaks = {}) {
    FrameAligner aligner;
    std::vector<Decision> decisions;
    for (int packet = 1; packet <= packets; ++packet) {
        const bool afterBreak = std::find(breaks.begin(), breaks.end(), packet) != breaks.end();
        if (afterBreak) {
            aligner.discardPending();
        }
        const int slot = (packet - 1) % kPacketsPerFrame;
        const int sent = (slot + shift) % kPacketsPerFrame;
        const PictureLine first = lineOf(picture, kLinesPerPacket * sent);
        const PictureLine second = lineOf(picture, kLinesPerPacket * sent + 1);
        const PictureLine third = lineOf(picture, kLinesPerPacket * sent + 2);
        const std::optional<std::int32_t> packetsUp =
            aligner.addPacket(slot + 1, packet > 1 && !afterBreak, first, second, third);
        if (packetsUp) {
            decisions.push_back({packet, *packetsUp});
        }
    }
    return decisions;
}

struct AlignerCase {
    const char* name;
    Picture picture;
    int shift;
    std::vector<int> breaks;
    std::vector<std::pair<int, std::int32_t>> decisions;  // packet, packets up
};

TEST(FrameAligner, FindsTheSeamOnlyWhereOneBoundaryStandsOut) {
    // Slot 1's seam is first seen with packet 33 and counts three packets later, at 36: only
    // then has every boundary been seen. A decision forgets every slot, so the next one comes a
    // frame and three packets later again.
    const AlignerCase cases[] = {
        {"aligned already", ramp, 0, {}, {}},
        {"one packet late", ramp, 1, {}, {{36, 31}, {71, 31}}},
        {"half a frame", ramp, 16, {}, {{36, 16}, {71, 16}}},
        {"one packet early", ramp, 31, {}, {{36, 1}, {71, 1}}},
        {"colour bars have no seam", bars, 5, {}, {}},
        {"stripes have no boundary that stands out", stripes, 5, {}, {}},
        // Packets 33..35 are discarded: slot 1 counts again only with packet 65, at 68.
        {"a distrusted packet discards the three before it", ramp, 16, {36}, {{68, 16}}},
    };
    for (const AlignerCase& c : cases) {
        std::vector<std::pair<int, std::int32_t>> found;
        for (const Decision& d : feed(c.picture, c.shift, 90, c.breaks)) {
            found.emplace_back(d.packet, d.packetsUp);
        }
        EXPECT_EQ(found, c.decisions) << c.name;
    }
}

TEST(FrameAligner, PacketsThatNeverFollowATrustedOneShowNoSeam) {
    std::vector<int> everyPacket(90);
    for (int i = 0; i < 90; ++i) {
        everyPacket[i] = i + 1;
    }
    EXPECT_TRUE(feed(ramp, 16, 90, everyPacket).empty());
}

TEST(FrameAligner, LineDifferenceIsTheMeanLuminanceOverTheShownColumns) {
    PictureLine a;
    PictureLine b;
    a.fill(rgb(10, 20, 30));
    b.fill(rgb(13, 14, 30));  // 0.3 * -3 + 0.6 * 6 + 0.1 * 0
    EXPECT_DOUBLE_EQ(lineDifference(a, b), 2.7);
    // A change of colour that keeps the luminance is no difference: the colour is shared by a
    // packet's lines and disturbed by a tone differently in every packet.
    b.fill(rgb(12, 19, 30));  // 0.3 * -2 + 0.6 * 1 + 0.1 * 0
    EXPECT_EQ(lineDifference(a, b), 0.0);
    // Column 256 lies outside the 256 columns a frame shows.
    b.fill(rgb(10, 20, 30));
    b[kBandColumns - 1] = rgb(255, 255, 255);
    EXPECT_EQ(lineDifference(a, b), 0.0);
    b[0] = rgb(10, 20, 255);
    EXPECT_DOUBLE_EQ(lineDifference(a, b), 22.5 / 256.0);
}

}  // namespace
}  // namespace tarnview
