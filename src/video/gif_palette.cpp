// SPDX-License-Identifier: GPL-3.0-or-later
#include "video/gif_palette.h"

#include <cstdint>
#include <string>

#include "video/ffmpeg_check.h"
#include "video/video_error.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

namespace tarnview {

namespace {

// palettegen's single mode makes a palette from each picture alone and hands it on at once;
// paletteuse's new=1 takes each palette for the picture it came with.
constexpr char kPaletteFilters[] =
    "split[pictures][counted];"
    "[counted]palettegen=stats_mode=single:max_colors=256:reserve_transparent=1[palette];"
    "[pictures][palette]paletteuse=new=1:dither=none";

// FFmpeg reports failure as a negative code; zero and above pass. `what` completes the phrase
// "cannot ...".
void check(int code, const char* what) {
    if (code < 0) {
        throw VideoError(std::string("cannot ") + what + " " + libraryReason(code));
    }
}

}  // namespace

GifPalette::GifPalette(int width, int height) : graph_(avfilter_graph_alloc()) {
    if (graph_ == nullptr) {
        throw VideoError("cannot set up the GIF palette (out of memory)");
    }
    // No destructor runs for an object whose constructor throws, so the graph has to be freed in
    // the catch below.
    try {
        // A time base of 1/1000 makes one timestamp unit a millisecond.
        const std::string arguments =
            "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
            ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGB32) + ":time_base=1/1000:pixel_aspect=1/1";
        check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                           arguments.c_str(), nullptr, graph_),
              "set up the GIF palette's input");
        check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, graph_),
              "set up the GIF palette's output");
        const AVPixelFormat paletted = AV_PIX_FMT_PAL8;
        // Must be set before the graph is configured, since that is when the filters settle their
        // pixel formats.
        check(av_opt_set_bin(sink_, "pix_fmts", reinterpret_cast<const std::uint8_t*>(&paletted),
                             static_cast<int>(sizeof paletted), AV_OPT_SEARCH_CHILDREN),
              "ask for paletted pictures");
        AVFilterInOut* into = avfilter_inout_alloc();
        AVFilterInOut* outOf = avfilter_inout_alloc();
        // One allocation may succeed without the other; freeing the null one does nothing, so both
        // are released alike.
        if (into == nullptr || outOf == nullptr) {
            avfilter_inout_free(&into);
            avfilter_inout_free(&outOf);
            throw VideoError("cannot set up the GIF palette (out of memory)");
        }
        // The graph text's open ends: its input is fed by the source, its output feeds the sink.
        outOf->name = av_strdup("in");
        outOf->filter_ctx = source_;
        into->name = av_strdup("out");
        into->filter_ctx = sink_;
        const int parsed =
            avfilter_graph_parse_ptr(graph_, kPaletteFilters, &into, &outOf, nullptr);
        // Parsing leaves in both lists whatever ends are still open, so they are freed before
        // check() can throw, on success and failure alike.
        avfilter_inout_free(&into);
        avfilter_inout_free(&outOf);
        check(parsed, "set up the GIF palette");
        check(avfilter_graph_config(graph_, nullptr), "set up the GIF palette");
    } catch (...) {
        avfilter_graph_free(&graph_);
        throw;
    }
}

GifPalette::~GifPalette() {
    // The graph owns its filters, so source_ and sink_ go with it and must not be freed
    // themselves.
    avfilter_graph_free(&graph_);
}

void GifPalette::push(AVFrame* picture) {
    // Without KEEP_REF the source would take over the picture's references and leave the caller's
    // frame blank.
    check(av_buffersrc_add_frame_flags(source_, picture, AV_BUFFERSRC_FLAG_KEEP_REF),
          "find the GIF palette");
}

bool GifPalette::pull(AVFrame* paletted) {
    const int code = av_buffersink_get_frame(sink_, paletted);
    // Neither code is a failure: EAGAIN asks for another push, and EOF comes once the pictures
    // before push(nullptr) are drained. The caller sees the same false for both.
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
        return false;
    }
    check(code, "find the GIF palette");
    return true;
}

}  // namespace tarnview
