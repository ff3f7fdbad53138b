// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/recording_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarnview {
namespace {

using Record = std::array<std::uint8_t, kRecordBytes>;

// A picture area with a few marked pixels inside the copy and white just outside it.
Canvas markedPicture() {
    // Larger than the copy on the right and below, so that there are pixels outside columns 0..255
    // and rows 110..301 to mark.
    Canvas picture(260, 305, kBlack);
    picture.setPixel(0, 110, rgb(142, 121, 128));
    picture.setPixel(1, 110, rgb(1, 2, 3));
    picture.setPixel(0, 111, rgb(4, 5, 6));
    // The last column and row of the copy, which must come out as the last pixel of the record.
    picture.setPixel(255, 301, rgb(7, 8, 9));
    // One step above, below and right of the copy: a range off by one would bring white into the
    // record.
    picture.setPixel(0, 109, kWhite);
    picture.setPixel(0, 302, kWhite);
    picture.setPixel(256, 110, kWhite);
    return picture;
}

Record encode(const Canvas& picture) {
    Record record{};
    encodeFrameRecord(picture, record);
    return record;
}

std::vector<std::uint8_t> bytesAt(const Record& record, std::size_t offset, std::size_t count) {
    return {record.begin() + static_cast<std::ptrdiff_t>(offset),
            record.begin() + static_cast<std::ptrdiff_t>(offset + count)};
}

TEST(EncodeFrameRecordTest, HeaderThenBlueGreenRedZeroFromTheCopyRows) {
    const Record record = encode(markedPicture());
    using Bytes = std::vector<std::uint8_t>;
    // 256 is 1 * 256 + 0, so its low bytes are 0 and 1; 192 fits in the first byte.
    EXPECT_EQ(bytesAt(record, 0, 8), (Bytes{0, 1, 0, 0, 192, 0, 0, 0}));
    EXPECT_EQ(bytesAt(record, 8, 4), (Bytes{128, 121, 142, 0}));
    EXPECT_EQ(bytesAt(record, 12, 4), (Bytes{3, 2, 1, 0}));
    // Pixel (0, 1) follows one full row of 256 pixels: 8 + 1024 = byte 1032.
    EXPECT_EQ(bytesAt(record, 8 + 4 * 256, 4), (Bytes{6, 5, 4, 0}));
    EXPECT_EQ(bytesAt(record, kRecordBytes - 4, 4), (Bytes{9, 8, 7, 0}));
    // Nothing outside columns 0..255 and rows 110..301 reaches the record.
    const auto nonZero = std::count_if(record.begin() + kRecordHeaderBytes, record.end(),
                                       [](std::uint8_t byte) { return byte != 0; });
    // Four marked pixels with three non-zero colour bytes each; a white pixel let in from outside
    // would change the count.
    EXPECT_EQ(nonZero, 12);
}

class ReadFrameRecordsTest : public testing::Test {
  protected:
    ReadFrameRecordsTest() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and each
        // test gets its own directory.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "recording_file_test.XXXXXX").string();
        directory_ = ::mkdtemp(pattern.data());
    }
    ~ReadFrameRecordsTest() override { std::filesystem::remove_all(directory_); }

    std::string writeFile(const std::vector<std::uint8_t>& bytes) {
        std::string path = (directory_ / "frames.tv").string();
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is handed to a reader. Each call replaces the previous content.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::filesystem::path directory_;
};

TEST_F(ReadFrameRecordsTest, ReturnsWholeRecordsAndNamesTheDamage) {
    const Record good = encode(markedPicture());
    Record badHeader = good;
    badHeader[0] = 255;  // width 255 instead of 256
    badHeader[1] = 0;
    const auto join = [](std::initializer_list<const Record*> records, std::size_t tail) {
        // Filled with 7 first, so the bytes after the copied records form the tail of a further,
        // incomplete record.
        std::vector<std::uint8_t> bytes(records.size() * kRecordBytes + tail, 7);
        auto next = bytes.begin();
        for (const Record* record : records) {
            next = std::copy(record->begin(), record->end(), next);
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t frames;
        const char* error;  // a part of the error text; empty for none
    };
    // Offsets follow from the record size: record 3 starts at 2 * 196616 = 393232. In
    // bad_header_second the third record is good, yet only one frame is expected, because reading
    // ends at the first fault.
    const Case cases[] = {
        {"two_records", join({&good, &good}, 0), 2, ""},
        {"damaged_tail", join({&good, &good}, 100), 2,
         "damaged tail: record 3 (at byte 393232) has only 100 of 196616 bytes"},
        {"bad_header_second", join({&good, &badHeader, &good}, 0), 1,
         "bad header in record 2 (at byte 196616): 255 x 192, expected 256 x 192"},
        {"bad_header_first", join({&badHeader}, 0), 0, "bad header in record 1"},
        {"empty", {}, 0, "the file is empty"},
    };
    for (const Case& c : cases) {
        const RecordingContents contents = readFrameRecords(writeFile(c.bytes));
        EXPECT_EQ(contents.frames.size(), c.frames) << c.name;
        if (*c.error == '\0') {
            EXPECT_TRUE(contents.ok()) << c.name << ": " << contents.error;
        } else {
            EXPECT_NE(contents.error.find(c.error), std::string::npos)
                << c.name << ": " << contents.error;
        }
        for (const RecordedFrame& frame : contents.frames) {
            // Frame rows count from the top of the copy: canvas row 110 is row 0 here and canvas
            // row 301 is row 191.
            EXPECT_EQ(frame.pixel(0, 0), rgb(142, 121, 128)) << c.name;
            EXPECT_EQ(frame.pixel(1, 0), rgb(1, 2, 3)) << c.name;
            EXPECT_EQ(frame.pixel(0, 1), rgb(4, 5, 6)) << c.name;
            EXPECT_EQ(frame.pixel(255, 191), rgb(7, 8, 9)) << c.name;
        }
    }
}

TEST_F(ReadFrameRecordsTest, MissingFileIsReported) {
    const std::string path = (directory_ / "absent.tv").string();
    const RecordingContents contents = readFrameRecords(path);
    EXPECT_TRUE(contents.frames.empty());
    EXPECT_EQ(contents.error, path + ": cannot open: No such file or directory");
}

}  // namespace
}  // namespace tarnview
