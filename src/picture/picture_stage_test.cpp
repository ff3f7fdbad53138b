// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/picture_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "picture/recording.h"
#include "picture/recording_file.h"

namespace {

// Counts every allocation of this test program while armed, to show that drawing packets
// allocates nothing.
bool allocationCountArmed = false;
// Counts calls, not bytes, and is never lowered by a delete, so memory taken and given back at
// once still shows.
int allocationCount = 0;

}  // namespace

// Not inlined, so that the compiler does not pair a malloc it sees in one place with a free it
// sees in another and call them mismatched.
[[gnu::noinline]] void* operator new(std::size_t size) {
    // Arming limits the count to the measured stretch; the test framework and the set-up allocate
    // freely outside it.
    if (allocationCountArmed) {
        ++allocationCount;
    }
    // malloc(0) may return null, which would look like exhausted memory, while operator new must
    // return a usable pointer even for size 0.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
// Replaced together with operator new, because memory from malloc must go back through free.
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
// The sized form is what the compiler may call when it knows the size; free does not need it.
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace tarnview {
namespace {

constexpr Rgb kGrey = rgb(128, 128, 128);     // D = 0 everywhere
// Luminance and both colour differences are all 128 here. Red and blue exceed 255 and are limited,
// while green, from which their unlimited values are subtracted, is left just 1 above the offset.
constexpr Rgb kMagenta = rgb(255, 129, 255);  // D = +128 everywhere
// The mirror image of magenta: red and blue fall below 0 and green ends 1 under the offset.
constexpr Rgb kDarkGreen = rgb(0, 127, 0);    // D = -128 everywhere

// Unit phasors turning by quarterTurns * 90 degrees per sample, exact in binary.
using BasebandSignal = std::array<ComplexSample, kBasebandBufferLength>;

BasebandSignal rotatingCarrier(int quarterTurns) {
    constexpr ComplexSample kQuarter[4] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}};
    BasebandSignal samples{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Adding 4 keeps the index in 0..3 for a negative turn: sample 1 with quarterTurns -1
        // gives index 3.
        samples[i] = kQuarter[(static_cast<int>(i) * quarterTurns % 4 + 4) % 4];
    }
    return samples;
}

const BasebandSignal kGreySignal = rotatingCarrier(0);
// Turning backwards gives a positive discriminator value at polarity +1, so -1 is the bright
// signal and +1 the dark one.
const BasebandSignal kMagentaSignal = rotatingCarrier(-1);
const BasebandSignal kDarkGreenSignal = rotatingCarrier(+1);
// Where the picture of a packet whose preamble begins at sample 0 starts.
constexpr std::int32_t kPictureStart = 2 * kPreambleSymbols;

// Each test gets its own stage, recorder and settings, so counters and pictures start fresh. The
// settings keep their defaults unless a test changes them.
class PictureStageTest : public testing::Test {
  protected:
    // Records each completed frame as the receiver does, while recording is on.
    bool drawPacket(const BasebandSignal& signal) {
        // The same signal goes in as both buffers, so the equaliser setting does not affect the
        // result.
        const bool drawn = stage.drawPacketPicture(settings, kPictureStart, signal, signal);
        // The drawn flag matters: a packet skipped right after a complete frame leaves framePacket
        // at 32, and without the flag that frame would be recorded again.
        if (drawn && stage.framePacket() == kPacketsPerFrame && recorder.recordingOn()) {
            recorder.writeFrameRecord(stage.picture());
        }
        return drawn;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    void drawPackets(int count, const BasebandSignal& signal) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(drawPacket(signal)) << "packet " << i;
        }
    }
    [[nodiscard]] Rgb pixel(int x, int y) const { return stage.picture().pixel(x, y); }

    PictureStage stage;
    Recorder recorder;
    ReceptionSettings settings;
};

TEST_F(PictureStageTest, TheThreeLinesGoToTheNextThreeRows) {
    BasebandSignal chirp{};
    for (std::size_t i = 0; i < chirp.size(); ++i) {
        const double phase = 1e-5 * static_cast<double>(i * i);
        chirp[i] = {std::cos(phase), std::sin(phase)};
    }
    drawPackets(4, kGreySignal);
    ASSERT_TRUE(drawPacket(chirp));
    EXPECT_EQ(stage.framePacket(), 5);
    EXPECT_EQ(stage.frameRow(), 15);
    EXPECT_NE(stage.decodedLine(0)[0], stage.decodedLine(2)[0]);
    for (int line = 0; line < kLinesPerPacket; ++line) {
        for (int x = 0; x < kBandColumns; ++x) {
            ASSERT_EQ(pixel(x, 15 + line), stage.decodedLine(line)[x]) << line << " " << x;
        }
    }
    // Row 12 is the first row of packet 4 and row 18 the first of packet 6, so packet 5 stayed
    // within its own rows 15..17.
    EXPECT_EQ(pixel(0, 12), kGrey);
    EXPECT_EQ(pixel(0, 18), kBlack);
}

// Grey comes in as the baseband buffer and magenta as the equalised one, so the colour tells which
// was read.
TEST_F(PictureStageTest, EqualisedSamplesAreUsedOnlyWhenTheEqualiserIsOn) {
    const std::pair<bool, Rgb> cases[] = {{true, kMagenta}, {false, kGrey}};
    for (const auto& [equaliserOn, expected] : cases) {
        settings.equaliserOn = equaliserOn;
        ASSERT_TRUE(stage.drawPacketPicture(settings, kPictureStart, kGreySignal, kMagentaSignal));
        EXPECT_EQ(stage.decodedLine(0)[0], expected) << equaliserOn;
    }
}

struct CountdownCase {
    std::int32_t countdown;
    std::vector<int> messages;  // the numbers shown by the skipped packets, in order
};

TEST_F(PictureStageTest, CountdownSkipsPacketsAndDrawsTheNextInTheFollowingSlot) {
    std::vector<int> from93;
    // A countdown of 96 loses three lines before its first message, so the numbers run 93, 90 and
    // so on to 3. The packet that reaches 0 is drawn.
    for (int n = 93; n > 0; n -= 3) {
        from93.push_back(n);
    }
    // Counts 0 to 3 are used up by the packet that is drawn, so nothing is skipped. With 4, one
    // packet shows 1 and the next brings the count to -2 and is drawn.
    const CountdownCase cases[] = {{0, {}}, {1, {}}, {2, {}}, {3, {}}, {4, {1}}, {96, from93}};
    for (const CountdownCase& c : cases) {
        PictureStage fresh;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(fresh.drawPacketPicture(settings, kPictureStart, kGreySignal, kGreySignal));
        }
        fresh.skipLines(c.countdown);
        std::vector<int> shown;
        while (!fresh.drawPacketPicture(settings, kPictureStart, kMagentaSignal, kMagentaSignal)) {
            // The fixed text has 19 characters, then come three digits and a space, 23 in all.
            ASSERT_EQ(fresh.synchronisingMessage().substr(0, 19), "Synchronising line ");
            ASSERT_EQ(fresh.synchronisingMessage().size(), 23U);
            ASSERT_EQ(fresh.synchronisingMessage().back(), ' ');
            shown.push_back(std::stoi(std::string(fresh.synchronisingMessage().substr(19, 3))));
            // Ends the loop if the countdown never runs out; the longest case shows 31 messages.
            ASSERT_LT(shown.size(), 40U);
        }
        EXPECT_EQ(shown, c.messages) << c.countdown;
        EXPECT_EQ(fresh.syncCountdown(), 0);
        // Three packets were drawn before the skip, so the next takes slot 4 and rows 12..14
        // however many were skipped. Skipped packets use up no slot.
        EXPECT_EQ(fresh.framePacket(), 4) << c.countdown;
        EXPECT_EQ(fresh.frameRow(), 12) << c.countdown;
        EXPECT_EQ(fresh.picture().pixel(0, 12), kMagenta) << c.countdown;
        EXPECT_EQ(fresh.picture().pixel(256, 14), kMagenta) << c.countdown;
        EXPECT_EQ(fresh.picture().pixel(0, 9), kGrey) << c.countdown;
        // The message box sits over the band from (5, 84); only a skipped packet draws it.
        EXPECT_EQ(fresh.picture().pixel(6, 85) != kBlack, !c.messages.empty()) << c.countdown;
    }
}

// Packets 1..5 grey, 6 magenta, 7..10 dark green: moving the frame up by k packets puts the
// magenta packet in slot 6 - k (cyclically), the next packet after slot 10 - k, and redraws the
// enlarged copy at once, skipping nothing.
TEST_F(PictureStageTest, MovingTheFrameUpRedrawsItInItsNewPlace) {
    // The counts cover no move, moves within the frame, magenta wrapping from the top to slot 32
    // (6), a move that amounts to one slot down (31), and more than a whole frame (33, the same as
    // 1).
    for (const int packets : {0, 1, 5, 6, 31, 33}) {
        PictureStage fresh;
        const auto draw = [&](const BasebandSignal& signal, int count) {
            for (int i = 0; i < count; ++i) {
                ASSERT_TRUE(fresh.drawPacketPicture(settings, kPictureStart, signal, signal));
            }
        };
        draw(kGreySignal, 5);
        draw(kMagentaSignal, 1);
        draw(kDarkGreenSignal, 4);
        fresh.moveFrameUp(packets);
        const int shift = packets % kPacketsPerFrame;
        // Adding 31 before the modulo and 1 after it keeps the slot in 1..32: for a move of 6, (6
        // - 6 + 31) % 32 + 1 is 32.
        const int magentaSlot = (6 - shift + kPacketsPerFrame - 1) % kPacketsPerFrame + 1;
        const int lastSlot = (10 - shift + kPacketsPerFrame - 1) % kPacketsPerFrame + 1;
        EXPECT_EQ(fresh.framePacket(), lastSlot) << packets;
        EXPECT_EQ(fresh.frameRow(), 3 * lastSlot) << packets;
        for (int line = 0; line < kLinesPerPacket; ++line) {
            const int row = 3 * magentaSlot + line;
            EXPECT_EQ(fresh.picture().pixel(0, row), kMagenta) << packets << " row " << row;
            EXPECT_EQ(fresh.picture().pixel(256, row), kMagenta) << packets << " row " << row;
            EXPECT_EQ(fresh.picture().pixel(0, copyRowOfLine(row - kBandFirstRow)), kMagenta)
                << packets << " copy of row " << row;
        }
        EXPECT_EQ(fresh.picture().pixel(0, 3 * lastSlot), kDarkGreen) << packets;
        // Drawn at once, which shows that the move started no countdown, and in the slot after the
        // last moved packet.
        ASSERT_TRUE(fresh.drawPacketPicture(settings, kPictureStart, kGreySignal, kGreySignal));
        EXPECT_EQ(fresh.framePacket(), lastSlot % kPacketsPerFrame + 1) << packets;
    }
}

// Without the early return the slot arithmetic would turn packet 0 into 25, and the first packet
// would land in slot 26 instead of 1.
TEST_F(PictureStageTest, MovingTheFrameBeforeAnyPacketDoesNothing) {
    stage.moveFrameUp(7);
    EXPECT_EQ(stage.framePacket(), 0);
    ASSERT_TRUE(drawPacket(kGreySignal));
    EXPECT_EQ(stage.framePacket(), 1);
}

// The first packet lowers the count from 4 to 1, and the message pads that to 001.
TEST_F(PictureStageTest, MessageHasAtLeastThreeDigits) {
    stage.skipLines(4);
    EXPECT_FALSE(drawPacket(kGreySignal));
    EXPECT_EQ(stage.synchronisingMessage(), "Synchronising line 001 ");
}

TEST_F(PictureStageTest, FrameIsCopiedAfterThirtyTwoDrawnPacketsEvenWhenInterrupted) {
    drawPackets(10, kGreySignal);
    // The count goes 7, 4, 1, and the third packet takes it to -2 and is drawn.
    stage.skipLines(7);  // skips two packets
    EXPECT_FALSE(drawPacket(kGreySignal));
    EXPECT_FALSE(drawPacket(kGreySignal));
    drawPackets(21, kGreySignal);
    EXPECT_EQ(stage.framePacket(), 31);
    // With 31 packets drawn the frame is still incomplete, so the copy's first row keeps the black
    // the stage started with.
    EXPECT_EQ(pixel(0, 110), kBlack);

    drawPackets(1, kGreySignal);
    EXPECT_EQ(stage.framePacket(), 32);
    EXPECT_EQ(stage.frameRow(), 96);
    EXPECT_EQ(pixel(0, 110), kGrey);
    EXPECT_EQ(pixel(255, 200), kGrey);
    // The band's column 256 is drawn, but the copy ends at column 255.
    EXPECT_EQ(pixel(256, 98), kGrey);
    for (int y = 110; y <= 302; ++y) {
        ASSERT_EQ(pixel(256, y), kBlack) << y;
    }
    EXPECT_EQ(pixel(0, 303), kBlack);

    // The next frame starts again at the top and replaces the copy only when it is complete.
    drawPackets(31, kMagentaSignal);
    // The band already shows magenta at its top while the copy still holds the previous grey
    // frame.
    EXPECT_EQ(stage.framePacket(), 31);
    EXPECT_EQ(pixel(0, 3), kMagenta);
    EXPECT_EQ(pixel(0, 110), kGrey);
    // One different last packet proves that the copy is made after packet 32 is drawn into the
    // band: the copy's top turns magenta and the band's last row dark green.
    drawPackets(1, kDarkGreenSignal);
    EXPECT_EQ(pixel(0, 110), kMagenta);
    EXPECT_EQ(pixel(0, 98), kDarkGreen);
}

// A directory of its own for a test's recordings. It is removed with all its contents when the
// object goes out of scope, even if an ASSERT ends the test early.
class TempDirectory {
  public:
    TempDirectory() {
        // mkdtemp replaces the X characters in the string itself, so it needs a writable buffer,
        // and creates a directory with a name not yet in use.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "picture_stage_test.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDirectory() { std::filesystem::remove_all(path_); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

TEST_F(PictureStageTest, EachCompletedFrameRecordsItsEnlargedCopyWithoutAllocating) {
    TempDirectory directory;
    recorder.setDirectory(directory.path().string());
    // A fixed time makes the recording's file name predictable for the label check.
    recorder.setClock([] { return LocalTime{2024, 12, 14, 15, 35, 2}; });
    // Drawn before recording starts, yet part of the first record, because a record takes the
    // whole enlarged frame and not only the packets received since the start.
    drawPackets(5, kDarkGreenSignal);
    recorder.startRecording();
    ASSERT_TRUE(recorder.recordingOn());

    // Drawn packets 6..32 finish the first frame, 33..64 the second; one packet is skipped.
    allocationCount = 0;
    allocationCountArmed = true;
    // Of the 60 packets one is skipped, so 59 are drawn, and with the 5 before them they make 64,
    // exactly two frames.
    for (int packet = 0; packet < 60; ++packet) {
        if (packet == 40) {
            // The count goes from 6 to 3, which skips this packet, and then to 0, which draws the
            // next.
            stage.skipLines(6);
        }
        drawPacket(packet < 27 ? kGreySignal : kMagentaSignal);
    }
    allocationCountArmed = false;
    // Both frames are also recorded in this stretch, so the zero covers writing the records as
    // well as drawing.
    EXPECT_EQ(allocationCount, 0);
    EXPECT_EQ(stage.framePacket(), 32);
    EXPECT_EQ(recorder.framesSaved(), 2);
    EXPECT_EQ(recorder.label(), " 2 frames saved to NBTV_12-14-2024_153502.tv");

    // Recording is stopped before the file is read back.
    recorder.stopRecording();
    const RecordingContents contents = readFrameRecords(recorder.path());
    ASSERT_TRUE(contents.ok()) << contents.error;
    ASSERT_EQ(contents.frames.size(), 2U);
    EXPECT_EQ(contents.frames[0].pixel(0, 0), kDarkGreen);
    EXPECT_EQ(contents.frames[0].pixel(0, 40), kGrey);
    // The second record can be compared with the live picture because no packet was drawn after
    // it. Record row 0 is picture row 110, the first of the enlarged copy.
    for (int row = 0; row < kRecordHeight; ++row) {
        for (int column = 0; column < kRecordWidth; ++column) {
            ASSERT_EQ(contents.frames[1].pixel(column, row), pixel(column, 110 + row))
                << column << " " << row;
        }
    }
    EXPECT_EQ(contents.frames[1].pixel(0, 0), kMagenta);
}

}  // namespace
}  // namespace tarnview
