// SPDX-License-Identifier: GPL-3.0-or-later
// PNG pictures of every layout libpng writes, read back at the sending size: colour, grey and
// palette pictures, transparency over black, 16-bit samples, a legal empty first data chunk
// (which the earlier decoder copied to a null buffer) and a file cut short.
#include "cli/image_io.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "fixtures/scratch_folder.h"
#include "transmit/transmitter.h"

namespace tarnview::cli {
namespace {

// Builds two-coloured PNGs in memory with libpng's simplified API, stores them in a scratch folder
// and reads them back through loadPicture. halves produces the encoded bytes, the chunk helpers
// find and edit positions inside them, and the fixture turns the bytes into a path to open. One
// test compares pixels on both sides of the seam; the other expects damaged bytes to end in a
// CommandError that starts with the path. The pictures are made at the size loadPicture returns,
// so no scaling mixes the two colours.
constexpr int kWidth = kSourceWidth;
constexpr int kHeight = kSourceHeight;

// The left half in one colour, the right half in another, in the samples of `format`.
std::vector<unsigned char> halves(std::uint32_t format, const std::vector<unsigned>& left,
                                  const std::vector<unsigned>& right,
                                  std::vector<unsigned char>& colourMap) {
    // libpng wants the structure zeroed and its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = format;
    const bool mapped = (format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    const bool wide = (format & PNG_FORMAT_FLAG_LINEAR) != 0;
    const std::size_t channels = PNG_IMAGE_SAMPLE_CHANNELS(format);
    // The size is in bytes and counts two for each 16-bit sample: 16-bit grey with alpha takes 128
    // * 96 * 2 * 2 = 49152. A palette picture takes one byte a pixel.
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::vector<unsigned>& colour = x < kWidth / 2 ? left : right;
            // Counts pixels, not bytes; the lines below scale it by the channels.
            const std::size_t at = static_cast<std::size_t>(y * kWidth + x);
            if (mapped) {
                // Palette pixels are indices: 0 is the entry made from `left`, 1 the one from
                // `right`, in the order the colour map is filled below.
                pixels[at] = static_cast<unsigned char>(x < kWidth / 2 ? 0 : 1);
                continue;
            }
            for (std::size_t c = 0; c < channels; ++c) {
                if (wide) {
                    // The index counts 16-bit samples here, so the same formula serves both
                    // widths.
                    reinterpret_cast<std::uint16_t*>(pixels.data())[at * channels + c] =
                        static_cast<std::uint16_t>(colour[c]);
                } else {
                    pixels[at * channels + c] = static_cast<unsigned char>(colour[c]);
                }
            }
        }
    }
    if (mapped) {
        image.colormap_entries = 2;
        colourMap.clear();
        // Entries lie back to back, one byte a channel: the palette case gives 0, 255, 255, 255,
        // 255, 0.
        colourMap.insert(colourMap.end(), left.begin(), left.end());
        colourMap.insert(colourMap.end(), right.begin(), right.end());
    }
    png_alloc_size_t size = 0;
    // A first pass that only measures: the macro takes the structure and `size` themselves, not
    // pointers, and sets `size`. The first 0 keeps 16-bit samples from being reduced to 8 bits,
    // the second means rows without padding. EXPECT is used since ASSERT cannot return from a
    // function that has a result.
    EXPECT_NE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0,
                                              mapped ? colourMap.data() : nullptr),
              0)
        << image.message;
    std::vector<unsigned char> file(size);
    EXPECT_NE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0,
                                        mapped ? colourMap.data() : nullptr),
              0)
        << image.message;
    // The write sets `size` to the bytes really used, so anything beyond them is dropped.
    file.resize(size);
    return file;
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// bit of int. The bytes 0, 0, 0, 13 give 13.
std::uint32_t bigEndian(const unsigned char* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Where the first IDAT chunk starts (its length field).
std::size_t firstDataChunk(const std::vector<unsigned char>& png) {
    std::size_t at = 8;  // past the signature
    // The length and type fields, eight bytes together, must lie inside the data before they are
    // read.
    while (at + 8 <= png.size()) {
        if (std::string(png.begin() + static_cast<long>(at) + 4,
                        png.begin() + static_cast<long>(at) + 8) == "IDAT") {
            return at;
        }
        // A chunk is its data plus 12 bytes: length, type and CRC, four each. IHDR at 8 has 13
        // bytes of data, so the next chunk starts at 8 + 12 + 13 = 33.
        at += 12 + bigEndian(&png[at]);
    }
    ADD_FAILURE() << "no IDAT chunk";
    return png.size();
}

// Works on its own copy, so the caller can still use the plain file. The picture is unchanged,
// since a decoder joins the data of consecutive IDAT chunks.
std::vector<unsigned char> withEmptyFirstDataChunk(std::vector<unsigned char> png) {
    const std::size_t at = firstDataChunk(png);
    const unsigned char type[] = {'I', 'D', 'A', 'T'};
    // A chunk's CRC covers type and data but not the length; with no data, the four type letters
    // are all there is to sum.
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), type, 4));
    const std::vector<unsigned char> empty = {0,
                                              0,
                                              0,
                                              0,
                                              'I',
                                              'D',
                                              'A',
                                              'T',
                                              static_cast<unsigned char>(crc >> 24),
                                              static_cast<unsigned char>(crc >> 16),
                                              static_cast<unsigned char>(crc >> 8),
                                              static_cast<unsigned char>(crc)};
    png.insert(png.begin() + static_cast<long>(at), empty.begin(), empty.end());
    return png;
}

class PngPictures : public ::testing::Test {
  protected:
    std::string write(const std::vector<unsigned char>& bytes) {
        // The count makes each name new within a test, and no extension hints at the format.
        std::string path = folder_ / ("picture-" + std::to_string(++count_));
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

  private:
    ScratchFolder folder_{"tarnview-image-io"};
    int count_ = 0;
};

// `left` and `right` hold one value for each channel in the format's order: up to 255, or up to
// 65535 for the 16-bit formats. For a palette they are the entries themselves.
struct LayoutCase {
    const char* name;
    std::uint32_t format;
    std::vector<unsigned> left;
    std::vector<unsigned> right;
    Rgb expectedLeft;
    Rgb expectedRight;
};

TEST_F(PngPictures, EveryLayoutReadsAtTheSendingSizeWithTransparencyOverBlack) {
    // Over black a sample shrinks with its alpha: 255 at alpha 128 gives 255 * 128 / 255 = 128.
    // The 16-bit formats hold linear light, so those cases use just 0 and 65535, which no gamma
    // curve moves.
    const std::vector<LayoutCase> cases = {
        {"rgb", PNG_FORMAT_RGB, {255, 0, 0}, {0, 0, 255}, rgb(255, 0, 0), rgb(0, 0, 255)},
        {"rgba half cover",
         PNG_FORMAT_RGBA,
         {255, 255, 255, 128},
         {0, 255, 0, 255},
         rgb(128, 128, 128),
         rgb(0, 255, 0)},
        {"grey", PNG_FORMAT_GRAY, {0}, {200}, rgb(0, 0, 0), rgb(200, 200, 200)},
        {"grey alpha", PNG_FORMAT_GA, {255, 0}, {100, 255}, rgb(0, 0, 0), rgb(100, 100, 100)},
        {"16-bit grey alpha",
         PNG_FORMAT_LINEAR_Y_ALPHA,
         {65535, 0},
         {65535, 65535},
         rgb(0, 0, 0),
         rgb(255, 255, 255)},
        {"16-bit colour",
         PNG_FORMAT_LINEAR_RGB,
         {65535, 0, 0},
         {0, 0, 0},
         rgb(255, 0, 0),
         rgb(0, 0, 0)},
        {"palette",
         PNG_FORMAT_RGB_COLORMAP,
         {0, 255, 255},
         {255, 255, 0},
         rgb(0, 255, 255),
         rgb(255, 255, 0)},
    };
    for (const LayoutCase& layout : cases) {
        SCOPED_TRACE(layout.name);
        std::vector<unsigned char> colourMap;
        const std::vector<unsigned char> plain =
            halves(layout.format, layout.left, layout.right, colourMap);
        for (const std::vector<unsigned char>& bytes : {plain, withEmptyFirstDataChunk(plain)}) {
            const Canvas picture = loadPicture(write(bytes));
            // ASSERT stops the test here on a wrong size, before pixels are read at positions that
            // may not exist.
            ASSERT_EQ(picture.width(), kWidth);
            ASSERT_EQ(picture.height(), kHeight);
            EXPECT_EQ(picture.pixel(0, 0), layout.expectedLeft);
            // Columns 63 and 64 are the two sides of the seam; a shift or blend of one column
            // would show here.
            EXPECT_EQ(picture.pixel(kWidth / 2 - 1, kHeight - 1), layout.expectedLeft);
            EXPECT_EQ(picture.pixel(kWidth / 2, 0), layout.expectedRight);
            EXPECT_EQ(picture.pixel(kWidth - 1, kHeight - 1), layout.expectedRight);
        }
    }
}

TEST_F(PngPictures, AFileCutShortOrWithABadChunkIsDamagedNamingTheFile) {
    std::vector<unsigned char> colourMap;
    const std::vector<unsigned char> whole =
        halves(PNG_FORMAT_RGB, {1, 2, 3}, {4, 5, 6}, colourMap);
    // Keeps the chunk's length and type (8 bytes) and the 12 bytes after them, so the file has no
    // IEND.
    std::vector<unsigned char> cut(whole.begin(),
                                   whole.begin() + static_cast<long>(firstDataChunk(whole) + 20));
    std::vector<unsigned char> badCrc = whole;
    // Offset 10 is the third data byte, after 8 bytes of length and type. The stored CRC stays as
    // it was and no longer matches.
    badCrc[firstDataChunk(whole) + 10] ^= 0xFFU;
    for (const std::vector<unsigned char>& bytes : {cut, badCrc}) {
        const std::string path = write(bytes);
        try {
            loadPicture(path);
            ADD_FAILURE() << "a damaged PNG was read";
        } catch (const CommandError& error) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(std::string(error.what()).rfind(path + ": ", 0), 0U) << error.what();
        }
    }
}

}  // namespace
}  // namespace tarnview::cli
