// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/png_file.h"

#include <unistd.h>

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "storage/temporary_file.h"

namespace tarnview {

namespace {

// Names tried beside a taken one before giving up: more pictures than a second can hold.
constexpr int kMaximumSuffix = 10'000;

struct PngProblem {
    std::string text;
};

// libpng's own handlers print to stderr; ours keep the text for the one-line message.
void onPngError(png_structp png, png_const_charp message) {
    auto* problem = static_cast<PngProblem*>(png_get_error_ptr(png));
    if (problem != nullptr && problem->text.empty()) {
        problem->text = message;
    }
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

std::vector<png_byte> rgbRows(const Canvas& source, PixelBlock block) {
    std::vector<png_byte> rows(static_cast<std::size_t>(block.width) *
                               static_cast<std::size_t>(block.height) * 3);
    std::size_t index = 0;
    for (int y = 0; y < block.height; ++y) {
        for (int x = 0; x < block.width; ++x) {
            const Rgb pixel = source.pixel(block.left + x, block.top + y);
            rows[index++] = static_cast<png_byte>(redOf(pixel));
            rows[index++] = static_cast<png_byte>(greenOf(pixel));
            rows[index++] = static_cast<png_byte>(blueOf(pixel));
        }
    }
    return rows;
}

// Kept out of the function that calls setjmp, so no local there changes after it.
bool encode(std::FILE* file, const std::vector<png_byte>& rows, PixelBlock block,
            std::vector<png_text>& fields, PngProblem& problem) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &problem, onPngError, onPngWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info == nullptr ? nullptr : &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(block.width),
                 static_cast<png_uint_32>(block.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!fields.empty()) {
        png_set_text(png, info, fields.data(), static_cast<int>(fields.size()));
    }
    // Decoded frames are smooth pictures: the difference to the left neighbour and run-length
    // coding make files about as small as zlib's best effort, in a small part of its time, so
    // writing frames costs little next to decoding them.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    const auto stride = static_cast<std::size_t>(block.width) * 3;
    for (int y = 0; y < block.height; ++y) {
        png_write_row(png, rows.data() + stride * static_cast<std::size_t>(y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The picture in a temporary file beside `target`, not yet named; returns its path.
std::string writeTemporary(const std::string& target, const Canvas& source, PixelBlock block,
                           std::span<const PngText> text) {
    const std::vector<png_byte> rows = rgbRows(source, block);
    // libpng keeps pointers into the strings, which outlive the encoding here.
    std::vector<png_text> fields;
    fields.reserve(text.size());
    for (const PngText& field : text) {
        png_text entry{};
        entry.compression = PNG_TEXT_COMPRESSION_NONE;
        entry.key = const_cast<char*>(field.key.c_str());
        entry.text = const_cast<char*>(field.value.c_str());
        entry.text_length = field.value.size();
        fields.push_back(entry);
    }
    std::string temporary;
    std::string reason;
    const int descriptor = createTemporaryBeside(target, temporary, reason);
    if (descriptor < 0) {
        throw PngWriteError(target + ": " + reason);
    }
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        discardTemporary(temporary);
        throw PngWriteError(target + ": cannot write the PNG file (" + std::strerror(error) + ")");
    }
    PngProblem problem;
    errno = 0;
    const bool written = encode(file, rows, block, fields, problem);
    int error = errno;
    // A full disk may only show when the buffered rest is written out.
    const bool closed = std::fclose(file) == 0;
    if (!closed && error == 0) {
        error = errno;
    }
    if (!closed || !written) {
        discardTemporary(temporary);
        // The system's reason says more than libpng's "Write Error".
        const std::string why = error != 0              ? std::string(std::strerror(error))
                                : !problem.text.empty() ? problem.text
                                                        : std::string("unknown error");
        throw PngWriteError(target + ": cannot write the PNG file (" + why + ")");
    }
    return temporary;
}

}  // namespace

void writePng(const std::string& path, const Canvas& source, PixelBlock block,
              std::span<const PngText> text) {
    std::string target;
    std::string reason;
    if (!resolveOutputTarget(path, target, reason)) {
        throw PngWriteError(path + ": " + reason);
    }
    const std::string temporary = writeTemporary(target, source, block, text);
    if (!moveIntoPlace(temporary, target, reason)) {
        throw PngWriteError(path + ": " + reason);
    }
}

std::string writeNewPng(const std::string& directory, const std::string& stem, const Canvas& source,
                        PixelBlock block, std::span<const PngText> text) {
    const std::filesystem::path folder(directory);
    const std::string first = (folder / (stem + ".png")).string();
    const std::string temporary = writeTemporary(first, source, block, text);
    for (int suffix = 1; suffix <= kMaximumSuffix; ++suffix) {
        std::string candidate = first;
        if (suffix > 1) {
            std::string leaf = stem;
            leaf.append("-").append(std::to_string(suffix)).append(".png");
            candidate = (folder / leaf).string();
        }
        bool taken = false;
        std::string reason;
        if (moveIntoPlaceUnlessTaken(temporary, candidate, taken, reason)) {
            return candidate;
        }
        if (!taken) {
            throw PngWriteError(candidate.append(": ").append(reason));
        }
    }
    discardTemporary(temporary);
    std::string message = first;
    message.append(": every name up to ")
        .append(stem)
        .append("-")
        .append(std::to_string(kMaximumSuffix))
        .append(".png is taken");
    throw PngWriteError(message);
}

}  // namespace tarnview
