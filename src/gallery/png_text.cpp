// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/png_text.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>

#include "storage/input_open.h"

namespace tarnview {

namespace {

// Our fields are a few dozen bytes; a chunk larger than this is not one of them.
constexpr png_alloc_size_t kLargestChunk = 64U << 10U;

void onReadError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void onReadWarning(png_structp, png_const_charp) {}

// Kept out of the function that opens the file, so no local there changes after setjmp.
bool readFields(std::FILE* file, std::vector<PngText>& text) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onReadError, onReadWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info == nullptr ? nullptr : &info, nullptr);
        return false;
    }
    png_set_chunk_malloc_max(png, kLargestChunk);
    png_set_chunk_cache_max(png, 64);
    png_init_io(png, file);
    png_read_info(png, info);
    png_textp fields = nullptr;
    const int count = png_get_text(png, info, &fields, nullptr);
    for (int i = 0; i < count; ++i) {
        text.push_back({fields[i].key, std::string(fields[i].text, fields[i].text_length)});
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool readPngText(const std::string& path, std::vector<PngText>& text) {
    // A FIFO named like a picture must not hold the station while it takes stock.
    const int descriptor = openOwnFile(path);
    std::FILE* file = descriptor < 0 ? nullptr : ::fdopen(descriptor, "rb");
    if (file == nullptr) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return false;
    }
    const bool read = readFields(file, text);
    std::fclose(file);
    return read;
}

}  // namespace tarnview
