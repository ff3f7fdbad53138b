#include "frame_quality.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarnview {

namespace {

constexpr int kRowsPerPacket = kSourceHeight / kPacketsPerFrame;

double psnrDb(std::int64_t squares) {
    if (squares == 0) {
        return std::numeric_limits<double>::infinity();
    }
    const double meanSquare = static_cast<double>(squares) / (3.0 * kSourceWidth * kSourceHeight);
    return 10.0 * std::log10(255.0 * 255.0 / meanSquare);
}

}  // namespace

FrameScorer::FrameScorer(const Canvas& source) {
    for (int y = 0; y < kSourceHeight; ++y) {
        for (int x = 0; x < kSourceWidth; ++x) {
            source_[static_cast<std::size_t>(y * kSourceWidth + x)] = source.pixel(x, y);
        }
    }
}

std::int64_t FrameScorer::bandSquares(const PictureStage& stage, int slot, int roll) const {
    std::int64_t squares = 0;
    for (int line = 0; line < kRowsPerPacket; ++line) {
        const int sourceRow = (kRowsPerPacket * (slot + roll) + line) % kSourceHeight;
        const Rgb* sent = &source_[static_cast<std::size_t>(sourceRow * kSourceWidth)];
        const auto got = stage.decodedLine(line);
        for (int x = 0; x < kSourceWidth; ++x) {
            const Rgb pixel = got[static_cast<std::size_t>(2 * x)];
            const int dr = redOf(sent[x]) - redOf(pixel);
            const int dg = greenOf(sent[x]) - greenOf(pixel);
            const int db = blueOf(sent[x]) - blueOf(pixel);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    return squares;
}

FrameScore FrameScorer::score(const Canvas& pictureArea) {
    for (int y = 0; y < kSourceHeight; ++y) {
        for (int x = 0; x < kSourceWidth; ++x) {
            decoded_[static_cast<std::size_t>(y * kSourceWidth + x)] =
                pictureArea.pixel(2 * x, 110 + 2 * y);
        }
    }
    FrameScore score;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (int roll = 0; roll < kPacketsPerFrame; ++roll) {
        std::int64_t squares = 0;
        for (int y = 0; y < kSourceHeight; ++y) {
            const int sourceRow = (y + kRowsPerPacket * roll) % kSourceHeight;
            const Rgb* sent = &source_[static_cast<std::size_t>(sourceRow * kSourceWidth)];
            const Rgb* got = &decoded_[static_cast<std::size_t>(y * kSourceWidth)];
            for (int x = 0; x < kSourceWidth; ++x) {
                const int dr = redOf(sent[x]) - redOf(got[x]);
                const int dg = greenOf(sent[x]) - greenOf(got[x]);
                const int db = blueOf(sent[x]) - blueOf(got[x]);
                squares += dr * dr + dg * dg + db * db;
            }
        }
        if (roll == 0) {
            score.shownDb = psnrDb(squares);
        }
        if (squares < best) {
            best = squares;
            score.rollPackets = roll;
        }
    }
    score.alignedDb = psnrDb(best);
    return score;
}

}  // namespace tarnview
