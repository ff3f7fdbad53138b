// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/image_io.h"

#include <jpeglib.h>
#include <stb_image.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/picture_scaler.h"
#include "storage/png_reader.h"
#include "transmit/transmitter.h"

namespace tarnview::cli {

namespace {

// Beyond these a file is a bomb, not a picture. A JPEG is scaled while it is decoded (by up to
// 1/8, in the compressed data) and streamed a row at a time, so it never exists in memory at
// full size; the other formats are decoded whole first, 1 to 4 bytes a pixel, which their
// smaller limit bounds.
constexpr std::int64_t kMaximumJpegPixels = 1'000'000'000;
constexpr std::int64_t kMaximumWholePixels = 64'000'000;
// A progressive JPEG keeps all its coefficients until the last scan; past this the decoder
// refuses rather than taking gigabytes.
constexpr long kJpegMemoryBytes = 256L * 1024 * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string notAPicture(const std::string& path, const std::string& reason) {
    return path + ": not a picture tarnview-cli can read (" + reason + ")";
}

// Empty for a picture within the limit.
std::string bombMessage(const std::string& path, int width, int height, std::int64_t limit,
                        const std::string& format) {
    if (static_cast<std::int64_t>(width) * height <= limit) {
        return {};
    }
    return path + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is too large to read (at most " + std::to_string(limit / 1'000'000) +
           " million pixels in " + format + ")";
}

// The format's usual name from the file's first bytes, for messages; TGA has no signature.
std::string formatName(const std::array<unsigned char, 4>& head) {
    if (head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') {
        return "PNG";
    }
    if (head[0] == 'G' && head[1] == 'I' && head[2] == 'F') {
        return "GIF";
    }
    if (head[0] == 'B' && head[1] == 'M') {
        return "BMP";
    }
    if (head[0] == 'P' && head[1] == '5') {
        return "PGM";
    }
    if (head[0] == 'P' && head[1] == '6') {
        return "PPM";
    }
    return "TGA";
}

// --- JPEG through libjpeg ------------------------------------------------------------------

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to
// the decoding function. A file cut off in its picture data is only a warning to libjpeg,
// which fills the rest with grey; that is kept as the damage to refuse the picture for.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    std::array<char, JMSG_LENGTH_MAX> message{};
    std::string damage;
};

void jpegFatal(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->message.data());
    std::longjmp(errors->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level >= 0 || !errors->damage.empty()) {
        return;  // trace messages, and warnings after the first that counted
    }
    std::array<char, JMSG_LENGTH_MAX> text{};
    info->err->format_message(info, text.data());
    const std::string warning = text.data();
    for (const char* sign : {"Premature end", "Corrupt", "truncated"}) {
        if (warning.find(sign) != std::string::npos) {
            errors->damage = warning;
        }
    }
}

// The largest of libjpeg's scalings (1/1 to 1/8) that still leaves at least the picture sent.
unsigned int jpegScaleDenominator(unsigned int width, unsigned int height) {
    unsigned int denominator = 8;
    while (denominator > 1 && (width / denominator < static_cast<unsigned int>(kSourceWidth) ||
                               height / denominator < static_cast<unsigned int>(kSourceHeight))) {
        denominator /= 2;
    }
    return denominator;
}

Canvas readJpeg(const std::string& path, std::FILE* file) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    // Everything the decoding touches exists before setjmp, so the jump back skips no
    // destructor.
    std::optional<PictureScaler> scaler;
    std::vector<unsigned char> row;
    std::string failure;  // the whole message
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFatal;
    errors.manager.emit_message = jpegMessage;
    if (setjmp(errors.jump) != 0) {
        failure = notAPicture(path, errors.message.data());
    } else {
        jpeg_create_decompress(&info);
        info.mem->max_memory_to_use = kJpegMemoryBytes;
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        failure = bombMessage(path, static_cast<int>(info.image_width),
                              static_cast<int>(info.image_height), kMaximumJpegPixels, "JPEG");
        if (failure.empty()) {
            info.out_color_space = JCS_RGB;
            info.scale_num = 1;
            info.scale_denom = jpegScaleDenominator(info.image_width, info.image_height);
            jpeg_start_decompress(&info);
            scaler.emplace(static_cast<int>(info.output_width),
                           static_cast<int>(info.output_height), kSourceWidth, kSourceHeight);
            row.resize(static_cast<std::size_t>(info.output_width) * 3);
            while (info.output_scanline < info.output_height) {
                const int y = static_cast<int>(info.output_scanline);
                JSAMPROW rows[] = {row.data()};
                jpeg_read_scanlines(&info, rows, 1);
                scaler->addRow(y, row);
            }
            jpeg_finish_decompress(&info);
        }
    }
    jpeg_destroy_decompress(&info);
    if (!failure.empty()) {
        throw CommandError(failure);
    }
    if (!errors.damage.empty()) {
        throw CommandError(path + ": damaged picture (" + errors.damage + ")");
    }
    return scaler->result();
}

// --- Pictures decoded whole -----------------------------------------------------------------

// Pixels of 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA) bytes, row after row.
Canvas composeAndScale(const unsigned char* pixels, int width, int height, int channels) {
    PictureScaler scaler(width, height, kSourceWidth, kSourceHeight);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    const bool grey = channels < 3;
    const bool alpha = channels == 2 || channels == 4;
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = pixels + static_cast<std::size_t>(y) *
                                               static_cast<std::size_t>(width) *
                                               static_cast<std::size_t>(channels);
        for (int x = 0; x < width; ++x, in += channels) {
            // Transparent pixels are composed over black, as the screen would show them.
            const unsigned int cover = alpha ? in[channels - 1] : 255U;
            for (int c = 0; c < 3; ++c) {
                const unsigned int value = grey ? in[0] : in[c];
                row[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>((value * cover + 127U) / 255U);
            }
        }
        scaler.addRow(y, row);
    }
    return scaler.result();
}

// --- PNG through libpng ----------------------------------------------------------------------

// libpng rather than stb_image: the library that writes our own pictures also checks every
// chunk of one it reads, and this stb_image copies a first, empty IDAT chunk to a null buffer.
// The file's own channels: converting grey to colour would hold the picture up to twice.
Canvas readPng(const std::string& path, std::FILE* file) {
    try {
        const PngPicture picture =
            tarnview::readPng(file, kMaximumWholePixels, PngSamples::kAsStored);
        return composeAndScale(picture.samples.data(), picture.width, picture.height,
                               picture.channels);
    } catch (const PngError& error) {
        switch (error.fault()) {
            case PngFault::kNotPng:
                throw CommandError(notAPicture(path, error.what()));
            case PngFault::kTooLarge:
                throw CommandError(
                    bombMessage(path, error.width(), error.height(), kMaximumWholePixels, "PNG"));
            case PngFault::kDamaged:
                break;
        }
        throw CommandError(path + ": damaged picture (" + error.what() + ")");
    }
}

// --- GIF, BMP, PGM, PPM and TGA through stb_image -------------------------------------------

// This stb_image adds up the decimal numbers of a PGM or PPM header in an int without a bound,
// so a long one overflows (undefined behaviour) before any size check. The header (width,
// height, largest value, between blanks and # comments) is read here first, and a number of
// ten digits or more refused: no picture that fits the limits needs one.
void checkPnmHeader(const std::string& path, std::FILE* file) {
    constexpr int kMostDigits = 9;
    std::fseek(file, 2, SEEK_SET);  // past "P5" or "P6"
    int c = std::fgetc(file);
    for (int number = 0; number < 3; ++number) {
        while (c == '#' || (c != EOF && std::isspace(c) != 0)) {
            if (c == '#') {
                while (c != EOF && c != '\n' && c != '\r') {
                    c = std::fgetc(file);
                }
            }
            c = std::fgetc(file);
        }
        int digits = 0;
        while (c != EOF && std::isdigit(c) != 0) {
            if (++digits > kMostDigits) {
                throw CommandError(notAPicture(path, "a number in its header is too long"));
            }
            c = std::fgetc(file);
        }
    }
    std::rewind(file);
}

// stb_image takes a GIF's size from its first 13 bytes alone, so text that starts with "GIF89a"
// would pass for a picture of thousands of pixels a side. A GIF goes on with its colour table,
// then a picture (','), an extension ('!') or its end (';').
void checkGifStart(const std::string& path, std::FILE* file) {
    constexpr long kScreenDescriptorEnd = 13;
    std::array<unsigned char, kScreenDescriptorEnd> start{};
    if (std::fread(start.data(), 1, start.size(), file) == start.size()) {
        const unsigned int flags = start[10];
        const long table = (flags & 0x80U) != 0 ? 3L << ((flags & 0x07U) + 1) : 0L;
        std::fseek(file, kScreenDescriptorEnd + table, SEEK_SET);
        const int next = std::fgetc(file);
        if (next != ',' && next != '!' && next != ';') {
            throw CommandError(notAPicture(path, "a GIF header without a picture after it"));
        }
    }
    std::rewind(file);
}

struct StbFree {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

Canvas readWhole(const std::string& path, std::FILE* file, const std::string& format) {
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_file(file, &width, &height, &channels) == 0) {
        throw CommandError(notAPicture(path, stbi_failure_reason()));
    }
    const std::string bomb = bombMessage(path, width, height, kMaximumWholePixels, format);
    if (!bomb.empty()) {
        throw CommandError(bomb);
    }
    // Decoded with the file's own channels: converting to four would hold the picture twice.
    const std::unique_ptr<unsigned char, StbFree> pixels(
        stbi_load_from_file(file, &width, &height, &channels, 0));
    if (!pixels) {
        throw CommandError(notAPicture(path, stbi_failure_reason()));
    }
    // stb_image accepts a PNM header that gives a side of 0.
    if (width <= 0 || height <= 0) {
        throw CommandError(notAPicture(path, "a picture without pixels"));
    }
    return composeAndScale(pixels.get(), width, height, channels);
}

}  // namespace

Canvas loadPicture(const std::string& path) {
    std::error_code lookup;
    if (!std::filesystem::exists(path, lookup)) {
        throw CommandError(path + ": " + (lookup ? lookup.message() : std::string("no such file")));
    }
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw CommandError(path + ": " + std::strerror(errno));
    }
    std::array<unsigned char, 4> head{};
    const std::size_t headBytes = std::fread(head.data(), 1, head.size(), file.get());
    std::rewind(file.get());
    // The content decides, not the name: a user's file may be misnamed.
    if (headBytes >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        return readJpeg(path, file.get());
    }
    const std::string format = formatName(head);
    if (format == "PNG") {
        return readPng(path, file.get());
    }
    if (format == "PGM" || format == "PPM") {
        checkPnmHeader(path, file.get());
    } else if (format == "GIF") {
        checkGifStart(path, file.get());
    }
    return readWhole(path, file.get(), format);
}

}  // namespace tarnview::cli
