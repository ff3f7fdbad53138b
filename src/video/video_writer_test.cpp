// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/video_writer.h"
#include "video/ffmpeg_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace tarnview {
namespace {

namespace fs = std::filesystem;

// At scale 2 the video is 32 × 24. Both sides are even, so the half-size colour planes of the MP4
// and WebM pictures come out whole, and each source pixel covers one 2 × 2 block.
constexpr PictureSize kSize{16, 12};
constexpr int kScale = 2;

// Whatever an earlier call or run left under this name goes first, since several tests count the
// entries of the folder afterwards.
fs::path freshFolder(const std::string& name) {
    fs::path folder = fs::temp_directory_path() / ("tarnview-video-test-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Quarters of four colours that move one step round each picture, so pictures differ.
std::vector<Rgb> picture(int number) {
    // Picture n gives quarter q the colour (q + n) % 4. In picture 1 the top right quarter, 1, is
    // therefore rgb(40, 60, 220), and picture 4 would equal picture 0 again.
    const Rgb colours[] = {rgb(200, 30, 40), rgb(20, 180, 60), rgb(40, 60, 220), rgb(230, 220, 90)};
    std::vector<Rgb> pixels;
    for (int row = 0; row < kSize.height; ++row) {
        for (int column = 0; column < kSize.width; ++column) {
            // 0 is top left, 1 top right, 2 bottom left and 3 bottom right: row 7, column 3 lies
            // in the lower half and the left half, so it gives 2 + 0.
            const int quarter =
                (row < kSize.height / 2 ? 0 : 2) + (column < kSize.width / 2 ? 0 : 1);
            pixels.push_back(colours[(quarter + number) % 4]);
        }
    }
    return pixels;
}

// One entry in startsMs and one in pictures for each frame, in the order the decoder hands them
// out, so the two share an index. Width and height are those of the last frame, and everything
// stays empty or zero when the file does not open.
struct Decoded {
    std::vector<std::int64_t> startsMs;
    std::int64_t durationMs = 0;
    std::vector<std::vector<Rgb>> pictures;  // at the video's size
    int width = 0;
    int height = 0;
};

// Reads the video back with the same libraries, as a player would.
Decoded decode(const fs::path& path) {
    Decoded out;
    AVFormatContext* input = nullptr;
    // EXPECT, because ASSERT cannot be used in a function that returns a value. The null check
    // below then does the leaving.
    EXPECT_EQ(avformat_open_input(&input, path.c_str(), nullptr, nullptr), 0) << path;
    if (input == nullptr) {
        return out;
    }
    avformat_find_stream_info(input, nullptr);
    const AVStream* stream = input->streams[0];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    EXPECT_EQ(avcodec_open2(decoder, codec, nullptr), 0);
    // The container's duration is in units of AV_TIME_BASE, microseconds: 4030000 becomes 4030 ms.
    out.durationMs = av_rescale_q(input->duration, AVRational{1, AV_TIME_BASE}, {1, 1000});
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes frames until the decoder has none ready. A decoding error ends the loop as well and
    // shows up later as too few pictures. The frame needs no unref here, because
    // avcodec_receive_frame does that before it fills it.
    const auto drain = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            // Stamps come in the stream's own unit, which differs between formats. A GIF counts
            // hundredths, so its stamp 50 becomes 500 ms.
            out.startsMs.push_back(
                av_rescale_q(frame->best_effort_timestamp, stream->time_base, {1, 1000}));
            out.width = frame->width;
            out.height = frame->height;
            std::vector<Rgb> pixels(static_cast<std::size_t>(frame->width) * frame->height);
            // Size stays the same and only the pixel format changes, from whatever this decoder
            // gives. No colour matrix is set here or in the writer, so both conversions use
            // libswscale's default and cancel out but for rounding.
            SwsContext* converter = sws_getContext(frame->width, frame->height,
                                                   static_cast<AVPixelFormat>(frame->format),
                                                   frame->width, frame->height, AV_PIX_FMT_RGB32,
                                                   SWS_POINT, nullptr, nullptr, nullptr);
            // RGB32 is packed into a single plane, so the converter writes straight into the
            // vector, four bytes a pixel, and the other three plane pointers stay null.
            uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(pixels.data())};
            int strides[4] = {frame->width * 4};
            sws_scale(converter, frame->data, frame->linesize, 0, frame->height, planes, strides);
            sws_freeContext(converter);
            out.pictures.push_back(std::move(pixels));
        }
    };
    // The decoder keeps its own reference to the data, so the packet can be let go at once.
    // Draining after each packet keeps the decoder ready to accept the next.
    while (av_read_frame(input, packet) == 0) {
        avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        drain();
    }
    // A null packet tells the decoder that the stream has ended. Frames it still holds back come
    // out only then, and without this the last pictures could be lacking.
    avcodec_send_packet(decoder, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return out;
}

// The largest difference of any channel of any pixel from the source, enlarged.
int largestError(const std::vector<Rgb>& source, const std::vector<Rgb>& video) {
    // Nothing checks the lengths: source must hold 16 × 12 = 192 pixels and video 32 × 24 = 768.
    int largest = 0;
    for (int row = 0; row < kSize.height * kScale; ++row) {
        for (int column = 0; column < kSize.width * kScale; ++column) {
            // Integer division leads each video pixel back to the source pixel it was enlarged
            // from. Video row 5, column 9 belongs to source row 2, column 4, index 2 * 16 + 4 =
            // 36.
            const Rgb want = source[(row / kScale) * kSize.width + column / kScale];
            const Rgb got = video[row * kSize.width * kScale + column];
            // Only the three colour bytes count. The top byte is alpha, which the writer fills
            // itself.
            for (int shift : {0, 8, 16}) {
                const int a = static_cast<int>((want >> shift) & 0xFFU);
                const int b = static_cast<int>((got >> shift) & 0xFFU);
                largest = std::max(largest, std::abs(a - b));
            }
        }
    }
    return largest;
}

// One row for each format, with how far its result may be from the source. The name also becomes a
// folder name and part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct FormatCase {
    const char* name;
    VideoFormat format;
    std::int64_t stampTolerance;  // a GIF counts in hundredths of a second
    int colourTolerance;          // colour conversion and compression
};

// GoogleTest prints a parameter through this operator; without it a failure would show the bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
    return out << c.name;
}

class VideoWriterFormats : public testing::TestWithParam<FormatCase> {};

// Uneven durations, as a day's pictures would have: each comes back at its own start, the
// video lasts their sum, and each picture looks like its source.
TEST_P(VideoWriterFormats, EachPictureAtItsOwnTimeAndColours) {
    const FormatCase c = GetParam();
    const fs::path path = freshFolder(c.name) / (std::string("out") + videoExtension(c.format));
    // All are multiples of 10 ms, which a GIF can hold. The starts should be 0, 500, 1730 and
    // 2030, and the end 4030.
    const std::vector<std::int64_t> durations = {500, 1230, 300, 2000};
    VideoWriter writer(path.string(), c.format, kSize, kScale);
    for (std::size_t i = 0; i < durations.size(); ++i) {
        writer.add(picture(static_cast<int>(i)), durations[i]);
    }
    EXPECT_FALSE(fs::exists(path)) << "the name appears only when the video is whole";
    // An empty function means that nobody can cancel. A failure needs no check of the result,
    // since it arrives as a VideoError.
    writer.finish({});
    EXPECT_EQ(writer.pictures(), 4);

    const Decoded decoded = decode(path);
    EXPECT_EQ(decoded.width, kSize.width * kScale);
    EXPECT_EQ(decoded.height, kSize.height * kScale);
    // ASSERT, because the loop below indexes startsMs and pictures by the number of durations.
    ASSERT_EQ(decoded.startsMs.size(), durations.size());
    std::int64_t start = 0;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        EXPECT_LE(std::abs(decoded.startsMs[i] - start), c.stampTolerance) << "picture " << i;
        EXPECT_LE(largestError(picture(static_cast<int>(i)), decoded.pictures[i]),
                  c.colourTolerance)
            << "picture " << i;
        start += durations[i];
    }
    // By now start is 4030, the last picture's 2000 ms included. Were that picture given its
    // predecessor's 300 ms, as a GIF's would be without its final delay, the total would be 2330.
    EXPECT_LE(std::abs(decoded.durationMs - start), c.stampTolerance) << decoded.durationMs;
}

// MP4 and WebM must return each millisecond exactly but may shift a channel by 12 of 255. A GIF
// may be one hundredth of a second off, yet four colours fit its palette, so they must come back
// unchanged.
INSTANTIATE_TEST_SUITE_P(All, VideoWriterFormats,
                         testing::Values(FormatCase{"mp4", VideoFormat::kMp4, 0, 12},
                                         FormatCase{"webm", VideoFormat::kWebm, 0, 12},
                                         FormatCase{"gif", VideoFormat::kGif, 10, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

// In every format, and without a leak where the muxer still holds a picture (the sanitizer
// build checks that).
TEST(VideoWriter, AnUnfinishedVideoLeavesTheOlderFileAsItWas) {
    for (const VideoFormat format : {VideoFormat::kMp4, VideoFormat::kWebm, VideoFormat::kGif}) {
        const fs::path path =
            freshFolder("unfinished") / (std::string("out") + videoExtension(format));
        std::ofstream(path) << "older";
        {
            // The block ends without finish(), so the writer's destructor has to close the muxer
            // and discard the temporary file. That file lies beside the target, where the count
            // below would find it.
            VideoWriter writer(path.string(), format, kSize, kScale);
            writer.add(picture(0), 100);
            writer.add(picture(1), 100);
        }
        std::ifstream in(path);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "older") << path;
        EXPECT_EQ(
            std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
            << path;
    }
}

// An interrupt near the end said "no video written" after the older file had been replaced;
// and a FIFO put at the name while the video was made was replaced by it. Both are decided at
// the moment of replacing.
TEST(VideoWriter, WhatHappensBeforeTheReplaceDecidesIt) {
    // The three blocks share this folder and each leaves one entry, which the count at the end
    // relies on. Each writer is gone by then, along with its temporary file.
    const fs::path folder = freshFolder("replace");
    const auto twoPictures = [](VideoWriter& writer) {
        writer.add(picture(0), 100);
        writer.add(picture(1), 100);
    };
    {
        const fs::path path = folder / "cancelled.mp4";
        std::ofstream(path) << "older";
        VideoWriter writer(path.string(), VideoFormat::kMp4, kSize, kScale);
        twoPictures(writer);
        // finish() completes the whole file before it asks, so the answer true stops it just short
        // of the replace.
        EXPECT_FALSE(writer.finish([] { return true; }));
        std::ifstream in(path);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "older");
    }
    {
        const fs::path path = folder / "swapped.webm";
        VideoWriter writer(path.string(), VideoFormat::kWebm, kSize, kScale);
        twoPictures(writer);
        // The constructor has already looked at the name and found nothing there, so only the
        // check at the moment of replacing can notice the FIFO.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        try {
            writer.finish({});
            ADD_FAILURE() << "the FIFO was replaced";
        } catch (const VideoError& error) {
            EXPECT_NE(std::string(error.what()).find("is a FIFO now"), std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(fs::is_fifo(path));
    }
    {
        const fs::path path = folder / "whole.gif";
        VideoWriter writer(path.string(), VideoFormat::kGif, kSize, kScale);
        twoPictures(writer);
        EXPECT_TRUE(writer.finish([] { return false; }));
        EXPECT_GT(fs::file_size(path), 0U);
    }
    // Nothing else is left in the folder: no temporary file of the three.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
}

TEST(VideoWriter, RefusesWhatCannotBecomeAVideoFile) {
    const fs::path folder = freshFolder("refused");
    const fs::path fifo = folder / "pipe.webm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder / "taken.gif");
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {folder / "no-such-folder" / "out.mp4", "cannot create a file in"},
        {fifo, "a FIFO"},
        {folder / "taken.gif", "a directory"},
    };
    for (const auto& c : cases) {
        // Through the module, as the programs open a video: its errors must reach them as theirs.
        try {
            // The format need not match the names: each path is refused before any encoder or
            // muxer is chosen.
            openVideoWriter(c.path.string(), VideoFormat::kWebm, kSize, kScale);
            ADD_FAILURE() << c.path << " was accepted";
        } catch (const VideoError& error) {
            const std::string what = error.what();
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for a prefix.
            EXPECT_EQ(what.rfind(c.path.string() + ": ", 0), 0U) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
        }
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder / "taken.gif"));
    EXPECT_FALSE(fs::exists(folder / "no-such-folder"));
}

// An option the library does not know would otherwise be dropped without a word, and the video
// made with settings nobody asked for.
TEST(LibraryOptions, WhatTheEncoderDoesNotTakeIsNamed) {
    const AVCodec* codec = avcodec_find_encoder_by_name("gif");
    ASSERT_NE(codec, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    ASSERT_NE(encoder, nullptr);
    encoder->width = 8;
    encoder->height = 8;
    encoder->pix_fmt = AV_PIX_FMT_PAL8;
    encoder->time_base = AVRational{1, 1000};
    // The first is the GIF encoder's own option, the second belongs to nobody, and crf is real but
    // belongs to other encoders.
    LibraryOptions options{{"gifflags", "-transdiff"}, {"no-such-option", "1"}, {"crf", "15"}};
    // Opening succeeds all the same: FFmpeg leaves the entries it did not use in the dictionary,
    // and left() lists them in the order given.
    EXPECT_EQ(avcodec_open2(encoder, codec, options.dictionary()), 0);
    EXPECT_EQ(options.left(), "no-such-option, crf");
    avcodec_free_context(&encoder);

    EXPECT_EQ(LibraryOptions({}).left(), "");
}

}  // namespace
}  // namespace tarnview
