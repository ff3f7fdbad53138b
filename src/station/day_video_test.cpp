// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/day_video.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/constants.h"
#include "fixtures/scratch_folder.h"
#include "gallery/frame_picture.h"
#include "station/station_gallery.h"

namespace tarnview {
namespace {

namespace fs = std::filesystem;

WallClock::time_point at(int day, int hour, int minute, int second) {
    using namespace std::chrono;
    return sys_days{year{2026} / 12 / day} + hours{hour} + minutes{minute} + seconds{second};
}

Canvas pictureArea(int shade) {
    return Canvas(kPictureWidth, kPictureHeight, rgb(shade, 255 - shade, (3 * shade) % 256));
}

FrameFacts factsAt(WallClock::time_point time) {
    return FrameFacts{time, 1500.0, 0.0L, "+0.0 Hz", 90.0};
}

// When each picture of the video starts, read back as a player would, in milliseconds.
std::vector<std::int64_t> pictureStarts(const std::string& path) {
    std::vector<std::int64_t> starts;
    AVFormatContext* input = nullptr;
    EXPECT_EQ(avformat_open_input(&input, path.c_str(), nullptr, nullptr), 0) << path;
    if (input == nullptr) {
        return starts;
    }
    avformat_find_stream_info(input, nullptr);
    const AVStream* stream = input->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    EXPECT_EQ(avcodec_open2(decoder, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            starts.push_back(
                av_rescale_q(frame->best_effort_timestamp, stream->time_base, {1, 1000}));
        }
    };
    while (av_read_frame(input, packet) == 0) {
        avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        drain();
    }
    avcodec_send_packet(decoder, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return starts;
}

// Two days of pictures, listed as the station lists them, with a gap longer than a frame and
// one shorter; the day that is over gets its video once the next day's first picture is
// listed, the day still going on none.
TEST(DailyVideo, WritesTheDayThatIsOverWithEachPictureHeldUntilTheNext) {
    struct Case {
        VideoFormat format;
        const char* name;
        std::int64_t tolerance;  // a GIF counts in hundredths of a second
    };
    for (const Case c : {Case{VideoFormat::kMp4, "2026-12-16.mp4", 1},
                         Case{VideoFormat::kWebm, "2026-12-16.webm", 1},
                         Case{VideoFormat::kGif, "2026-12-16.gif", 10}}) {
        ScratchFolder scratch("tarnview-day-video");
        const std::string folder = scratch / "g";
        std::vector<std::string> logged;
        {
            StationGallery gallery(folder, 0, [](const std::string&) {});
            DailyVideo daily(
                folder, c.format, [&logged](const std::string& line) { logged.push_back(line); },
                "2026-12-16");
            const WallClock::time_point times[] = {
                at(16, 23, 58, 0),   // held 5 s
                at(16, 23, 58, 5),   // 40 s to the next: held one frame
                at(16, 23, 58, 45),  // the last of its day: held one frame
                at(17, 0, 0, 10), at(17, 0, 0, 20)};
            int shade = 0;
            for (const WallClock::time_point time : times) {
                gallery.addFrame(pictureArea(shade += 40), factsAt(time));
                daily.pictureListed(isoUtc(time).substr(0, 10));
            }
            daily.wait();
        }
        const std::string ext = videoExtension(c.format);
        SCOPED_TRACE(ext);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("video of 3 pictures written"), std::string::npos) << logged[0];
        const std::vector<std::int64_t> starts = pictureStarts(folder + "/2026-12-16/" + c.name);
        const std::vector<std::int64_t> expected = {0, 5000, 5000 + kFramePeriodMs};
        ASSERT_EQ(starts.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_LE(std::abs(starts[i] - expected[i]), c.tolerance) << "picture " << i;
        }
        EXPECT_FALSE(fs::exists(fs::path(folder) / "2026-12-17" / ("2026-12-17" + ext)));
        // Nothing but the video itself is left beside the day's list.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder + "/2026-12-16")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{c.name, "frames.json", "index.html"}));
    }
}

// A day whose video cannot be written costs one line and leaves no file; the pictures of the
// day that remain readable are enough for a video without the others.
TEST(DailyVideo, FailsWithOneLineAndSkipsPicturesThatCannotBeRead) {
    ScratchFolder scratch("tarnview-day-video");
    const std::string folder = scratch / "g";
    {
        StationGallery gallery(folder, 0, [](const std::string&) {});
        for (int second : {0, 10, 20}) {
            gallery.addFrame(pictureArea(second * 5), factsAt(at(16, 12, 0, second)));
        }
    }
    // Not a picture any more: left out.
    std::ofstream(folder + "/tarnview-20261216T120010Z.png") << "not a picture";
    EXPECT_EQ(writeDayVideo(folder, "2026-12-16", VideoFormat::kWebm), 2);
    EXPECT_EQ(pictureStarts(folder + "/2026-12-16/2026-12-16.webm").size(), 2u);

    // A day with no list, and one whose folder cannot be written.
    EXPECT_THROW(writeDayVideo(folder, "2026-12-15", VideoFormat::kWebm), std::runtime_error);
    std::vector<std::string> logged;
    fs::create_directory(folder + "/2026-12-16/2026-12-16.gif");  // a name not to be replaced
    {
        DailyVideo daily(
            folder, VideoFormat::kGif,
            [&logged](const std::string& line) { logged.push_back(line); }, "2026-12-16");
        daily.pictureListed("2026-12-16");
        daily.pictureListed("2026-12-17");
        daily.wait();
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("the video of 2026-12-16 was not written: "), std::string::npos)
        << logged[0];
    EXPECT_EQ(logged[0].find('\n'), std::string::npos);
    EXPECT_TRUE(fs::is_directory(folder + "/2026-12-16/2026-12-16.gif"));
}

// A station stopped while a day's video was written left that day without one for good: the
// next run did not write it either. At start, every day that is over, lists pictures and has
// no video gets one, oldest first; a day with its video, and the day still going on, none.
TEST(DailyVideo, DaysLeftWithoutAVideoAreWrittenAtStart) {
    ScratchFolder scratch("tarnview-day-video");
    const std::string folder = scratch / "g";
    {
        StationGallery gallery(folder, 0, [](const std::string&) {});
        for (const int day : {14, 15, 16, 17}) {
            gallery.addFrame(pictureArea(day), factsAt(at(day, 12, 0, 0)));
            gallery.addFrame(pictureArea(day + 50), factsAt(at(day, 12, 0, 10)));
        }
    }
    std::ofstream(folder + "/2026-12-15/2026-12-15.mp4") << "written before";
    fs::create_directory(folder + "/2026-12-99");  // not a day
    std::vector<std::string> logged;
    {
        DailyVideo daily(
            folder, VideoFormat::kMp4,
            [&logged](const std::string& line) { logged.push_back(line); }, "2026-12-17");
        daily.wait();
    }
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("2026-12-14: video of 2 pictures written"), std::string::npos)
        << logged[0];
    EXPECT_NE(logged[1].find("2026-12-16: video of 2 pictures written"), std::string::npos)
        << logged[1];
    EXPECT_EQ(pictureStarts(folder + "/2026-12-16/2026-12-16.mp4").size(), 2u);
    EXPECT_EQ(fs::file_size(folder + "/2026-12-15/2026-12-15.mp4"), 14u);
    EXPECT_FALSE(fs::exists(folder + "/2026-12-17/2026-12-17.mp4"));
}

// A run that ends while a video is written gives it up rather than keep the stop waiting; the
// older video of the day stays as it was.
TEST(DailyVideo, GivesUpWhenTheRunEnds) {
    ScratchFolder scratch("tarnview-day-video");
    const std::string folder = scratch / "g";
    {
        StationGallery gallery(folder, 0, [](const std::string&) {});
        gallery.addFrame(pictureArea(10), factsAt(at(16, 12, 0, 0)));
    }
    const std::string video = folder + "/2026-12-16/2026-12-16.webm";
    std::ofstream(video) << "older";
    const std::atomic<bool> stop{true};
    EXPECT_THROW(writeDayVideo(folder, "2026-12-16", VideoFormat::kWebm, &stop),
                 std::runtime_error);
    std::ifstream in(video);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "older");
    EXPECT_EQ(fs::file_size(video), 5u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder + "/2026-12-16")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), 3u) << "a temporary file was left";
}

}  // namespace
}  // namespace tarnview
