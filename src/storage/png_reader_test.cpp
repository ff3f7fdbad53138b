// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/png_reader.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarnview {
namespace {

// A 3 × 2 grey picture, 10 to 60.
std::vector<std::uint8_t> greyPng() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 3;
    image.height = 2;
    image.format = PNG_FORMAT_GRAY;
    const std::uint8_t pixels[] = {10, 20, 30, 40, 50, 60};
    png_alloc_size_t size = 0;
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr), 0);
    std::vector<std::uint8_t> bytes(size);
    EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr), 0);
    return bytes;
}

void putBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// The same file with a header that declares width × height, its checksum made right again, so
// that only the size is wrong: what a hostile or broken file in a picture folder looks like.
std::vector<std::uint8_t> declaring(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes = greyPng();
    constexpr std::size_t kHeaderType = 12;  // signature 8, then the chunk's length 4
    putBigEndian(bytes, kHeaderType + 4, width);
    putBigEndian(bytes, kHeaderType + 8, height);
    const auto crc = crc32(0, &bytes[kHeaderType], 4 + 13);
    putBigEndian(bytes, kHeaderType + 4 + 13, static_cast<std::uint32_t>(crc));
    return bytes;
}

std::string written(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(PngReader, ReadsTheFilesOwnChannelsOrColour) {
    const std::string path = written(greyPng(), "tarnview-png-reader-grey.png");
    const PngPicture stored = readPngFile(path, 6, PngSamples::kAsStored);
    EXPECT_EQ(stored.width, 3);
    EXPECT_EQ(stored.height, 2);
    EXPECT_EQ(stored.channels, 1);
    EXPECT_EQ(stored.samples, (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60}));
    const PngPicture colour = readPngFile(path, 6, PngSamples::kRgb);
    EXPECT_EQ(colour.channels, 3);
    ASSERT_EQ(colour.samples.size(), 18U);
    EXPECT_EQ(colour.samples[15], 60);
    EXPECT_EQ(colour.samples[17], 60);
}

TEST(PngReader, EachFaultIsToldApart) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t mostPixels;
        PngFault fault;
        int width;
        int height;
    } cases[] = {
        // 900 million pixels declared in a file of a hundred bytes: refused by its header.
        {"huge", declaring(30000, 30000), 64'000'000, PngFault::kTooLarge, 30000, 30000},
        {"one pixel over", greyPng(), 5, PngFault::kTooLarge, 3, 2},
        // A header larger than its data: the data runs out while decoding.
        {"short data", declaring(300, 200), 64'000'000, PngFault::kDamaged, 300, 200},
        {"not a png", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, 64'000'000, PngFault::kNotPng, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string path = written(c.bytes, std::string("tarnview-png-reader-") + c.name);
        try {
            readPngFile(path, c.mostPixels, PngSamples::kRgb);
            ADD_FAILURE() << c.name << " was read";
        } catch (const PngError& error) {
            EXPECT_EQ(error.fault(), c.fault) << c.name << ": " << error.what();
            EXPECT_EQ(error.width(), c.width) << c.name;
            EXPECT_EQ(error.height(), c.height) << c.name;
            EXPECT_STRNE(error.what(), "") << c.name;
        }
    }
    EXPECT_THROW(readPngFile("/nonexistent/tarnview.png", 1, PngSamples::kRgb), PngError);
}

}  // namespace
}  // namespace tarnview
