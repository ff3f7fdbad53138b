// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of the live window test: makes the transmission that the test plays into the sound
// server, and measures how well a recording made by the window matches the transmitted picture.
//
//   window_live_tool encode OUT.wav FRAMES   the built-in test picture, FRAMES whole frames
//   window_live_tool psnr RECORDING.tv       PSNR in dB of each recorded frame, best last
//   window_live_tool loopback FRAMES         the same measurement with no sound card or window
//   window_live_tool pngpsnr smooth|demo FILE.png...
//                                            PSNR in dB of each saved picture against the
//                                            smooth test picture or the demo's picture
#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "audio_files/audio_file.h"
#include "engine/receiver.h"
#include "picture/decoded_frame.h"
#include "picture/recording_file.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace {

using tarnview::Canvas;
using tarnview::RecordedFrame;

// A record holds the frame's 96 lines twice as tall and two columns per pixel, starting at
// whichever packet of the frame the receiver happened to lock on first. Each picture line is
// compared with record row 2 * line (a row the stretch copies unmixed) and each pixel with the
// mean of its two record columns, for every one of the 32 possible packet rotations.
double framePsnr(const RecordedFrame& frame, const Canvas& picture) {
    constexpr int kLines = tarnview::kSourceHeight;
    constexpr int kPixels = tarnview::kSourceWidth;
    double best = -std::numeric_limits<double>::infinity();
    for (int rotation = 0; rotation < kLines; rotation += tarnview::kLinesPerPacket) {
        double squaredError = 0.0;
        for (int line = 0; line < kLines; ++line) {
            const int sourceLine = (line + rotation) % kLines;
            for (int px = 0; px < kPixels; ++px) {
                const tarnview::Rgb a = frame.pixel(2 * px, 2 * line);
                const tarnview::Rgb b = frame.pixel(2 * px + 1, 2 * line);
                const tarnview::Rgb want = picture.pixel(px, sourceLine);
                const double channels[3][2] = {
                    {(tarnview::redOf(a) + tarnview::redOf(b)) / 2.0, 1.0 * tarnview::redOf(want)},
                    {(tarnview::greenOf(a) + tarnview::greenOf(b)) / 2.0,
                     1.0 * tarnview::greenOf(want)},
                    {(tarnview::blueOf(a) + tarnview::blueOf(b)) / 2.0,
                     1.0 * tarnview::blueOf(want)}};
                for (const auto& channel : channels) {
                    squaredError += (channel[0] - channel[1]) * (channel[0] - channel[1]);
                }
            }
        }
        const double meanSquare = squaredError / (3.0 * kLines * kPixels);
        best = std::max(best, 10.0 * std::log10(255.0 * 255.0 / std::max(meanSquare, 1e-12)));
    }
    return best;
}

int reportPsnr(const tarnview::RecordingContents& contents) {
    if (!contents.ok()) {
        std::fprintf(stderr, "recording: %s\n", contents.error.c_str());
    }
    if (contents.frames.empty()) {
        std::fprintf(stderr, "recording holds no frames\n");
        return 1;
    }
    const Canvas picture = tarnview::smoothTestPicture();
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < contents.frames.size(); ++i) {
        const double psnr = framePsnr(contents.frames[i], picture);
        std::printf("frame %zu: %.2f dB\n", i + 1, psnr);
        best = std::max(best, psnr);
    }
    std::printf("best %.2f\n", best);
    return contents.ok() ? 0 : 1;
}

// A saved picture is the enlarged copy: put back into a picture area, it is sampled as the
// receiver's own frame would be, against every roll by whole packets.
int reportPngPsnr(const Canvas& sent, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const QImage image(QString::fromStdString(path));
        if (image.width() != tarnview::kCopyColumns || image.height() != 2 * tarnview::kBandRows) {
            std::fprintf(stderr, "%s: not a %d x %d picture\n", path.c_str(),
                         tarnview::kCopyColumns, 2 * tarnview::kBandRows);
            return 1;
        }
        Canvas area(tarnview::kPictureWidth, tarnview::kPictureHeight, tarnview::kBlack);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                area.setPixel(x, tarnview::kCopyFirstRow + y, image.pixel(x, y) & 0xFFFFFFU);
            }
        }
        const Canvas decoded = tarnview::sampleDecodedFrame(area);
        double best = -std::numeric_limits<double>::infinity();
        for (int roll = 0; roll < tarnview::kPacketsPerFrame; ++roll) {
            tarnview::ColourError error;
            error.addFrame(sent, decoded, roll);
            best = std::max(best, error.psnrDb());
        }
        std::printf("%s: %.2f dB\n", path.c_str(), best);
    }
    return 0;
}

int encode(const std::string& path, int frames) {
    const auto samples = tarnview::transmitFrames(tarnview::smoothTestPicture(), frames,
                                                  tarnview::TransmitterSettings{});
    tarnview::writeWavFile(path, samples);
    return 0;
}

int loopback(int frames) {
    const auto samples = tarnview::transmitFrames(tarnview::smoothTestPicture(), frames,
                                                  tarnview::TransmitterSettings{});
    const auto directory = std::filesystem::temp_directory_path() / "tarnview-loopback";
    std::filesystem::create_directories(directory);
    const std::string path = (directory / "loopback.tv").string();
    std::filesystem::remove(path);
    auto receiver = std::make_unique<tarnview::Receiver>();
    tarnview::Recorder& recorder = receiver->recorder();
    recorder.setFixedPath(path);
    recorder.startRecording();
    for (std::size_t start = 0; start < samples.size(); start += 1024) {
        const std::size_t count = std::min<std::size_t>(1024, samples.size() - start);
        receiver->feedBlock(std::span(samples).subspan(start, count));
    }
    recorder.stopRecording();
    return reportPsnr(tarnview::readFrameRecords(path));
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "encode") {
            return encode(args[1], std::stoi(args[2]));
        }
        if (args.size() == 2 && args[0] == "psnr") {
            return reportPsnr(tarnview::readFrameRecords(args[1]));
        }
        if (args.size() >= 3 && args[0] == "pngpsnr" &&
            (args[1] == "smooth" || args[1] == "demo")) {
            const Canvas sent =
                args[1] == "demo" ? tarnview::demoPicture() : tarnview::smoothTestPicture();
            return reportPngPsnr(sent, std::vector<std::string>(args.begin() + 2, args.end()));
        }
        if (args.size() == 2 && args[0] == "loopback") {
            return loopback(std::stoi(args[1]));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window_live_tool: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: window_live_tool encode OUT.wav FRAMES | psnr RECORDING.tv | "
                 "loopback FRAMES | pngpsnr smooth|demo FILE.png...\n");
    return 2;
}
