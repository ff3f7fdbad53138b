// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "fixtures/scratch_folder.h"
#include "gallery/frame_picture.h"
#include "gallery/frame_tally.h"
#include "gallery/png_file.h"
#include "gallery/png_text.h"

namespace tarnview {
namespace {

namespace fs = std::filesystem;

// Checks that frames are saved as PNG files with the right names, pixels and text fields, and that
// a tally describes the right frame. Pictures are read back with libpng directly through readPng,
// so a mistake shared by the gallery's own writer and reader would still show. Tests that write
// files work in a ScratchFolder, and numberedPictureArea supplies a picture in which a wrong row,
// column or crop shows up. Times are built in UTC by at, so results do not hang on the machine's
// clock.
struct ReadPng {
    int width = 0;
    int height = 0;
    std::vector<png_byte> rgb;
    std::map<std::string, std::string> text;
};

// Failures are reported without ending the test, as the ASSERT macros cannot be used in a function
// that returns a value; the caller then gets an empty picture of 0 x 0.
ReadPng readPng(const std::string& path) {
    ReadPng result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) {
        return result;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back to this point, where
    // setjmp then returns a value other than 0. The structures and the file have to be released on
    // this path too.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << path << " is not a whole PNG";
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return result;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    result.width = static_cast<int>(png_get_image_width(png, info));
    result.height = static_cast<int>(png_get_image_height(png, info));
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < result.height; ++y) {
        // Rows are taken as 3 bytes a pixel, which holds for 8-bit RGB as no transformation was
        // asked for. They are copied because libpng frees them with its structures below.
        result.rgb.insert(result.rgb.end(), rows[y], rows[y] + 3 * result.width);
    }
    png_textp fields = nullptr;
    const int count = png_get_text(png, info, &fields, nullptr);
    for (int i = 0; i < count; ++i) {
        result.text[fields[i].key] = fields[i].text;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return result;
}

WallClock::time_point at(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    // The type is written with its namespace because the parameter year hides the name.
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} +
           seconds{second};
}

// A picture area whose enlarged copy differs in every line and column from its surroundings.
Canvas numberedPictureArea() {
    Canvas area(kPictureWidth, kPictureHeight, rgb(9, 9, 9));
    for (int row = kEnlargedCopy.top; row < kEnlargedCopy.top + kEnlargedCopy.height; ++row) {
        for (int column = 0; column < kEnlargedCopy.width; ++column) {
            // Red gives the column, green the row, and blue the sum of both, wrapped to a byte:
            // 300 becomes 44.
            area.setPixel(column, row, rgb(column, row, (row + column) % 256));
        }
    }
    return area;
}

TEST(FramePicture, NamesAndTimesAreUtc) {
    struct Case {
        WallClock::time_point time;
        const char* stem;
        const char* iso;
    };
    // The cases are an ordinary time, the first second of a year, and the last second of a leap
    // day with 999 ms added, which must be cut off, not rounded up into 1 March.
    const Case cases[] = {
        {at(2026, 12, 17, 12, 13, 31), "tarnview-20261217T121331Z", "2026-12-17T12:13:31Z"},
        {at(2027, 1, 1, 0, 0, 0), "tarnview-20270101T000000Z", "2027-01-01T00:00:00Z"},
        {at(2028, 2, 29, 23, 59, 59) + std::chrono::milliseconds(999), "tarnview-20280229T235959Z",
         "2028-02-29T23:59:59Z"},
    };
    // Local time must not leak in.
    ::setenv("TZ", "Pacific/Auckland", 1);
    ::tzset();
    // Auckland is 13 hours ahead in December, so the first case would read 18 December, 01:13:31,
    // if local time were used.
    for (const Case& c : cases) {
        EXPECT_EQ(pictureStem(c.time), c.stem);
        EXPECT_EQ(isoUtc(c.time), c.iso);
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST(FramePicture, SavesTheEnlargedCopyWithItsFacts) {
    const ScratchFolder folder("gallery-test");
    const Canvas area = numberedPictureArea();
    const FrameFacts facts{at(2026, 12, 17, 12, 13, 31), 1523.4567, -0.000125L, "= 3.6Hz", 97.25};
    const std::string path = saveFramePicture(folder.path(), area, facts);
    EXPECT_EQ(fs::path(path).filename(), "tarnview-20261217T121331Z.png");

    const ReadPng png = readPng(path);
    ASSERT_EQ(png.width, 256);
    ASSERT_EQ(png.height, 192);
    for (const auto& [x, y] : {std::pair{0, 0}, {255, 0}, {0, 191}, {255, 191}, {100, 77}}) {
        const Rgb expected = area.pixel(x, kCopyFirstRow + y);
        // Three bytes a pixel in rows of 256: the point 100, 77 starts at 3 * (77 * 256 + 100) =
        // 59436.
        const std::size_t offset = 3 * (static_cast<std::size_t>(y) * 256 + x);
        EXPECT_EQ(png.rgb[offset], redOf(expected)) << x << "," << y;
        EXPECT_EQ(png.rgb[offset + 1], greenOf(expected)) << x << "," << y;
        EXPECT_EQ(png.rgb[offset + 2], blueOf(expected)) << x << "," << y;
    }
    // Comparing whole maps also catches a field too many. 1523.4567 is rounded to two decimals,
    // and 97.25, halfway between two values, goes to the even digit, 97.2; the offset comes from
    // the label and gains a plus sign.
    const std::map<std::string, std::string> expected{
        {"Creation Time", "2026-12-17T12:13:31Z"},
        {"Software", "Tarnview"},
        {"Carrier", "1523.46 Hz"},
        {"Clock correction", "-0.000125000"},
        {"Frequency offset", "+3.6 Hz"},
        {"Training agreement", "97.2 %"},
    };
    EXPECT_EQ(png.text, expected);
}

// The station reads the facts of every picture in its folder when it starts; a FIFO or a folder
// put there under a picture's name held it for good, as its open waited for a writer.
TEST(FramePicture, FactsAreReadOnlyFromARegularFile) {
    const ScratchFolder folder("gallery-test");
    const std::string fifo = folder / "tarnview-20261217T121331Z.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder / "tarnview-20261217T121332Z.png");
    std::vector<PngText> text;
    EXPECT_FALSE(readPngText(fifo, text));
    EXPECT_FALSE(readPngText(folder / "tarnview-20261217T121332Z.png", text));
    EXPECT_TRUE(text.empty());
    // A regular file is the counterpart: it shows that the two refusals above come from the kind
    // of file, not from a reader that fails on everything.
    const std::string picture =
        saveFramePicture(folder.path(), numberedPictureArea(),
                         {at(2026, 12, 17, 12, 13, 40), 1500.0, 0.0L, "= 0.0Hz", 90.0});
    EXPECT_TRUE(readPngText(picture, text));
    EXPECT_FALSE(text.empty());
}

// Text fields and lists carry the label's number, never the label's "= ...Hz" text.
TEST(FramePicture, TheOffsetIsTheLabelsNumber) {
    // Labels come with and without words before the number, and an empty one counts as 0. The
    // field carries a sign for zero and positive numbers too.
    const struct {
        const char* label;
        double hz;
        const char* field;
    } cases[] = {
        {"= -6.4Hz", -6.4, "-6.4 Hz"},
        {"Frequency offset = -22.3Hz", -22.3, "-22.3 Hz"},
        {"= 229.9Hz", 229.9, "+229.9 Hz"},
        {"= 0.0Hz", 0.0, "+0.0 Hz"},
        {"", 0.0, "+0.0 Hz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frequencyOffsetOf(c.label), c.hz) << c.label;
        FrameFacts facts;
        facts.frequencyLabel = c.label;
        std::map<std::string, std::string> fields;
        for (const PngText& text : frameText(facts)) {
            fields[text.key] = text.value;
        }
        EXPECT_EQ(fields["Frequency offset"], c.field) << c.label;
    }
}

TEST(FramePicture, NeverOverwritesAPictureOfTheSameSecond) {
    const ScratchFolder folder("gallery-test");
    // One set of facts for all three pictures gives them the same second and so the same stem.
    const FrameFacts facts{at(2026, 12, 17, 12, 0, 0), 1500.0, 0.0L, "0.0 Hz", 100.0};
    Canvas first(kPictureWidth, kPictureHeight, rgb(200, 0, 0));
    Canvas later(kPictureWidth, kPictureHeight, rgb(0, 200, 0));
    const std::string a = saveFramePicture(folder.path(), first, facts);
    const std::string b = saveFramePicture(folder.path(), later, facts);
    const std::string c = saveFramePicture(folder.path(), later, facts);
    EXPECT_EQ(fs::path(a).filename(), "tarnview-20261217T120000Z.png");
    EXPECT_EQ(fs::path(b).filename(), "tarnview-20261217T120000Z-2.png");
    EXPECT_EQ(fs::path(c).filename(), "tarnview-20261217T120000Z-3.png");
    // The first byte is the red of the top left pixel: 200 in the first picture, 0 in the later
    // ones.
    EXPECT_EQ(readPng(a).rgb.at(0), 200) << "the first picture was replaced";
    // Nothing but the three pictures: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}), 3);
}

TEST(PngFile, FailuresNameTheFileAndLeaveNothing) {
    const ScratchFolder folder("gallery-test");
    const Canvas area = numberedPictureArea();
    const std::string gone = folder.path() + "/gone";
    try {
        writeNewPng(gone, "tarnview-x", area, kEnlargedCopy);
        ADD_FAILURE() << "a missing folder was accepted";
    } catch (const PngWriteError& error) {
        EXPECT_NE(std::string(error.what()).find(gone), std::string::npos) << error.what();
    }
    fs::create_directory(gone);
    // Without write permission the folder can be opened but takes no new file. Root passes that
    // check, so access decides whether the case is tried.
    fs::permissions(gone, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(gone.c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_THROW(writeNewPng(gone, "tarnview-x", area, kEnlargedCopy), PngWriteError);
    }
    fs::permissions(gone, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(gone));
}

TEST(PngFile, ReplacingWritesTheWholeNewPicture) {
    const ScratchFolder folder("gallery-test");
    const std::string path = folder.path() + "/latest.png";
    writePng(path, Canvas(4, 4, rgb(1, 2, 3)), {0, 0, 4, 4});
    // Cuts 2 x 3 pixels starting at 1, 1 out of the canvas, so the size as well as the colour
    // tells the new picture from the 4 x 4 one before it.
    writePng(path, Canvas(4, 4, rgb(7, 8, 9)), {1, 1, 2, 3});
    const ReadPng png = readPng(path);
    EXPECT_EQ(png.width, 2);
    EXPECT_EQ(png.height, 3);
    EXPECT_EQ(png.rgb.at(0), 7);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator{}), 1);
}

PacketReport drawnPacket(std::int32_t slot, std::int32_t agreement) {
    PacketReport report;
    report.drawn = true;
    report.framePacket = slot;
    report.agreementCount = agreement;
    // Slots count from 1, and the packet in slot kPacketsPerFrame completes the frame.
    report.frameCompleted = slot == kPacketsPerFrame;
    report.carrierHz = 1510.5;
    report.clockCorrection = 0.0002L;
    report.frequencyLabel = "Frequency offset -1.2 Hz";
    return report;
}

TEST(FrameTally, DescribesTheFrameItsPacketsDrew) {
    FrameTally tally;
    const auto now = at(2026, 12, 17, 1, 2, 3);
    // A half frame with poor agreement, then a whole good frame: the good one alone counts.
    for (int slot = 17; slot < kPacketsPerFrame; ++slot) {
        EXPECT_FALSE(tally.add(drawnPacket(slot, 10), now));
    }
    // A packet for the last slot that was not drawn completes no frame.
    PacketReport skipped = drawnPacket(kPacketsPerFrame, 0);
    skipped.drawn = false;
    skipped.frameCompleted = false;
    EXPECT_FALSE(tally.add(skipped, now));
    for (int slot = 1; slot < kPacketsPerFrame; ++slot) {
        EXPECT_FALSE(tally.add(drawnPacket(slot, 80), now));
    }
    ASSERT_TRUE(tally.add(drawnPacket(kPacketsPerFrame, 40), now));
    const FrameFacts& facts = tally.completed();
    // 31 packets of 80 and one of 40 give 2520 out of 2560, or 98.4375 %; 80 counts as the full
    // agreement of one packet.
    EXPECT_DOUBLE_EQ(facts.meanAgreement, 100.0 * (31 * 80 + 40) / (32 * 80));
    EXPECT_EQ(facts.frequencyLabel, "-1.2 Hz");
    EXPECT_EQ(facts.carrierHz, 1510.5);
    EXPECT_EQ(facts.clockCorrection, 0.0002L);
    EXPECT_EQ(facts.time, now);
}

}  // namespace
}  // namespace tarnview
