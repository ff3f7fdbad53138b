// SPDX-License-Identifier: GPL-3.0-or-later
// Turns full-colour pictures into paletted ones for a GIF: each picture gets the 255 colours
// that suit it best (and one left for transparency, which the GIF encoder uses for pixels that
// did not change), and every pixel becomes its nearest palette colour.
//
// A palette per picture, not one for the whole video: received pictures come from different
// scenes minutes apart, and a shared palette would spread its colours thin over all of them.
// No dithering: the pictures are enlarged by whole pixels, and dither noise would break up
// those blocks, while 255 colours already come close to the 12,288 pixels of a frame.
#pragma once

extern "C" {
struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
}

namespace tarnview {

class GifPalette {
  public:
    // For pictures of this size in AV_PIX_FMT_RGB32 (alpha opaque), stamped in milliseconds.
    // Throws VideoError when the filters cannot be set up.
    GifPalette(int width, int height);
    ~GifPalette();
    GifPalette(const GifPalette&) = delete;
    GifPalette& operator=(const GifPalette&) = delete;

    // Hands a picture over (its buffers are referenced, not taken); nullptr says no more come.
    void push(AVFrame* picture);
    // The next paletted picture (AV_PIX_FMT_PAL8, the same stamps), or false when none is
    // ready yet or, after the last push, none is left.
    bool pull(AVFrame* paletted);

  private:
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};

}  // namespace tarnview
