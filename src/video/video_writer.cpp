// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/video_writer.h"

#include <unistd.h>

#include <cmath>
#include <map>
#include <optional>

#include "storage/temporary_file.h"
#include "video/ffmpeg_check.h"
#include "video/gif_palette.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace tarnview {

namespace {

// Milliseconds: every duration a recording or a time-lapse gives is a whole number of them.
constexpr AVRational kMilliseconds{1, 1000};

struct Encoding {
    const char* muxer;
    const char* encoder;
    AVPixelFormat pixels;
};

Encoding encodingFor(VideoFormat format) {
    switch (format) {
        case VideoFormat::kMp4:
            return {"mp4", "libx264", AV_PIX_FMT_YUV420P};
        case VideoFormat::kWebm:
            return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P};
        case VideoFormat::kGif:
            break;
    }
    return {"gif", "gif", AV_PIX_FMT_PAL8};
}

// Quality first: the pictures are small and few a second, so a file of a day stays small, and
// a frame taken from the video should look like the received one. Each picture is a scene of
// its own, shown for seconds: x264's tuning for slide shows, no B-frames (nothing between two
// pictures moves in a way worth predicting from both sides), and a key picture every 12.
void setQuality(AVCodecContext* encoder) {
    encoder->gop_size = 12;
    if (encoder->codec_id == AV_CODEC_ID_H264) {
        encoder->max_b_frames = 0;
    }
    if (encoder->codec_id == AV_CODEC_ID_VP9) {
        // Constant quality needs the bit rate left unset.
        encoder->bit_rate = 0;
    }
    if (encoder->pix_fmt == AV_PIX_FMT_YUV420P) {
        // What the converter below makes: studio-range BT.601. Said in the file, so that a
        // player does not guess another matrix and shift the colours.
        encoder->color_range = AVCOL_RANGE_MPEG;
        encoder->colorspace = AVCOL_SPC_SMPTE170M;
    }
}

LibraryOptions encoderOptions(VideoFormat format) {
    switch (format) {
        case VideoFormat::kMp4:
            return {{"preset", "medium"}, {"tune", "stillimage"}, {"crf", "16"}};
        case VideoFormat::kWebm:
            return {{"crf", "15"}, {"deadline", "good"}, {"cpu-used", "2"}, {"row-mt", "1"}};
        case VideoFormat::kGif:
            break;
    }
    return {};
}

void enlarge(std::span<const Rgb> pixels, PictureSize size, int scale, AVFrame* into) {
    for (int row = 0; row < size.height; ++row) {
        for (int copy = 0; copy < scale; ++copy) {
            auto* line = reinterpret_cast<std::uint32_t*>(into->data[0] +
                                                          (row * scale + copy) * into->linesize[0]);
            for (int column = 0; column < size.width; ++column) {
                // Opaque: the palette filters take a low alpha for a transparent pixel.
                const std::uint32_t pixel = pixels[row * size.width + column] | 0xFF000000U;
                for (int across = 0; across < scale; ++across) {
                    *line++ = pixel;
                }
            }
        }
    }
}

}  // namespace

struct VideoWriter::Parts {
    std::string path;
    std::string target;
    std::string temporary;
    VideoFormat format = VideoFormat::kMp4;
    PictureSize size;
    int scale = 1;
    AVFormatContext* muxer = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
    SwsContext* converter = nullptr;
    std::optional<GifPalette> palette;
    AVFrame* picture = nullptr;  // enlarged, AV_PIX_FMT_RGB32
    AVFrame* encoded = nullptr;  // what the encoder takes
    AVPacket* packet = nullptr;
    // Encoders keep stamps but not durations; a packet gets its picture's back by its stamp.
    std::map<std::int64_t, std::int64_t> durations;
    std::int64_t nextStart = 0;
    std::int64_t lastDuration = 0;
    int pictures = 0;
    bool headerWritten = false;
    bool finished = false;

    ~Parts() {
        // A muxer freed without its trailer keeps what it held back (the GIF muxer its last
        // picture); the file it ends is discarded all the same.
        if (headerWritten && !finished) {
            av_write_trailer(muxer);
        }
        if (muxer != nullptr) {
            avio_closep(&muxer->pb);
            avformat_free_context(muxer);
        }
        avcodec_free_context(&encoder);
        sws_freeContext(converter);
        av_frame_free(&picture);
        av_frame_free(&encoded);
        av_packet_free(&packet);
        if (!finished) {
            discardTemporary(temporary);
        }
    }

    [[noreturn]] void fail(const std::string& what) const { throw VideoError(path + ": " + what); }

    void check(int code, const char* what) const {
        if (code < 0) {
            fail(std::string("cannot ") + what + " " + libraryReason(code));
        }
    }

    void checkWritten() const {
        if (muxer->pb != nullptr && muxer->pb->error < 0) {
            check(muxer->pb->error, "write the video");
        }
    }

    void checkAllTaken(const LibraryOptions& options, const char* by) const {
        const std::string left = options.left();
        if (!left.empty()) {
            fail(std::string("the ") + by + " of this FFmpeg does not take " + left);
        }
    }

    void open();
    void openEncoder(const AVCodec* codec, LibraryOptions options);
    void send(AVFrame* frame);
};

void VideoWriter::Parts::open() {
    const Encoding encoding = encodingFor(format);
    const int width = size.width * scale;
    const int height = size.height * scale;
    // A plain path for the file protocol, whatever characters the name holds.
    const std::string url = "file:" + temporary;
    check(avformat_alloc_output_context2(&muxer, nullptr, encoding.muxer, url.c_str()),
          "start the video");
    const AVCodec* codec = avcodec_find_encoder_by_name(encoding.encoder);
    if (codec == nullptr) {
        fail(std::string("this FFmpeg has no ") + encoding.encoder + " encoder");
    }
    encoder = avcodec_alloc_context3(codec);
    stream = avformat_new_stream(muxer, nullptr);
    picture = av_frame_alloc();
    encoded = av_frame_alloc();
    packet = av_packet_alloc();
    if (encoder == nullptr || stream == nullptr || picture == nullptr || encoded == nullptr ||
        packet == nullptr) {
        fail("out of memory");
    }
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = encoding.pixels;
    encoder->time_base = kMilliseconds;
    encoder->sample_aspect_ratio = AVRational{1, 1};
    setQuality(encoder);
    if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    openEncoder(codec, encoderOptions(format));
    check(avcodec_parameters_from_context(stream->codecpar, encoder), "start the video");
    stream->time_base = kMilliseconds;
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;

    picture->format = AV_PIX_FMT_RGB32;
    picture->width = width;
    picture->height = height;
    check(av_frame_get_buffer(picture, 0), "make room for a picture");
    if (format == VideoFormat::kGif) {
        try {
            palette.emplace(width, height);
        } catch (const VideoError& error) {
            fail(error.what());
        }
    } else {
        encoded->format = encoding.pixels;
        encoded->width = width;
        encoded->height = height;
        check(av_frame_get_buffer(encoded, 0), "make room for a picture");
        // Whole-pixel blocks of 2 × 2 or more: each block's colour is one pixel's, so halving
        // the colour resolution loses nothing.
        converter = sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height, encoding.pixels,
                                   SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (converter == nullptr) {
            fail("cannot set up the colour conversion");
        }
    }

    check(avio_open(&muxer->pb, url.c_str(), AVIO_FLAG_WRITE), "write the video");
    // The index first, so that a browser starts playing before it has the whole file.
    LibraryOptions options =
        format == VideoFormat::kMp4 ? LibraryOptions{{"movflags", "+faststart"}} : LibraryOptions{};
    check(avformat_write_header(muxer, options.dictionary()), "write the video");
    checkAllTaken(options, "muxer");
    headerWritten = true;
    checkWritten();
}

void VideoWriter::Parts::openEncoder(const AVCodec* codec, LibraryOptions options) {
    check(avcodec_open2(encoder, codec, options.dictionary()), "start the encoder");
    checkAllTaken(options, codec->name);
}

void VideoWriter::Parts::send(AVFrame* frame) {
    check(avcodec_send_frame(encoder, frame), "encode a picture");
    for (;;) {
        const int code = avcodec_receive_packet(encoder, packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return;
        }
        check(code, "encode a picture");
        const auto duration = durations.find(packet->pts);
        if (duration != durations.end()) {
            packet->duration = duration->second;
            durations.erase(duration);
        }
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(muxer, packet), "write the video");
        checkWritten();
    }
}

VideoWriter::VideoWriter(const std::string& path, VideoFormat format, PictureSize size, int scale)
    : parts_(std::make_unique<Parts>()) {
    Parts& parts = *parts_;
    parts.path = path;
    parts.format = format;
    parts.size = size;
    parts.scale = scale;
    std::string reason;
    if (!resolveOutputTarget(path, parts.target, reason)) {
        parts.fail(reason);
    }
    const int descriptor = createTemporaryBeside(parts.target, parts.temporary, reason);
    if (descriptor < 0) {
        parts.fail(reason);
    }
    // The file is opened again by its temporary name, which stays valid until it is named.
    ::close(descriptor);
    parts.open();
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::add(std::span<const Rgb> pixels, std::int64_t durationMs) {
    Parts& parts = *parts_;
    parts.check(av_frame_make_writable(parts.picture), "make room for a picture");
    enlarge(pixels, parts.size, parts.scale, parts.picture);
    const std::int64_t start = parts.nextStart;
    parts.durations[start] = durationMs;
    parts.nextStart += durationMs;
    parts.lastDuration = durationMs;
    parts.pictures += 1;
    if (parts.palette) {
        parts.picture->pts = start;
        parts.palette->push(parts.picture);
        while (parts.palette->pull(parts.encoded)) {
            parts.send(parts.encoded);
            av_frame_unref(parts.encoded);
        }
        return;
    }
    parts.check(av_frame_make_writable(parts.encoded), "make room for a picture");
    sws_scale(parts.converter, parts.picture->data, parts.picture->linesize, 0,
              parts.picture->height, parts.encoded->data, parts.encoded->linesize);
    parts.encoded->pts = start;
    parts.send(parts.encoded);
}

bool VideoWriter::finish(const std::function<bool()>& cancelled) {
    Parts& parts = *parts_;
    if (parts.palette) {
        parts.palette->push(nullptr);
        while (parts.palette->pull(parts.encoded)) {
            parts.send(parts.encoded);
            av_frame_unref(parts.encoded);
        }
        // A GIF gives each picture the time until the next one; the last would otherwise get
        // its predecessor's.
        parts.check(av_opt_set_int(parts.muxer->priv_data, "final_delay",
                                   std::llround(static_cast<double>(parts.lastDuration) / 10.0), 0),
                    "end the video");
    }
    parts.send(nullptr);
    // Once only, whether it works or not.
    parts.headerWritten = false;
    parts.check(av_write_trailer(parts.muxer), "write the video");
    parts.checkWritten();
    parts.check(avio_closep(&parts.muxer->pb), "write the video");
    // Decided here, before the replace, so that what the caller says and what is on disk agree.
    if (cancelled && cancelled()) {
        return false;
    }
    std::string reason;
    if (!moveIntoPlace(parts.temporary, parts.target, reason)) {
        parts.temporary.clear();
        parts.fail(reason);
    }
    parts.finished = true;
    return true;
}

int VideoWriter::pictures() const {
    return parts_->pictures;
}

}  // namespace tarnview
