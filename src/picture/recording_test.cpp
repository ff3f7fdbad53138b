// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/recording.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/recording_file.h"

namespace tarnview {
namespace {

// Checks file naming and the recorder's life cycle against real files in a temporary directory.
// The fixture gives the recorder a clock that stands still at kStart, so generated names are known
// in advance and repeated starts collide on purpose. The tests drive start, frame writes and stop,
// then compare the label and the count with the size or bytes on disk. The last test runs out of
// file space in a child process, and the parent examines the file left behind.
constexpr LocalTime kStart{2024, 12, 14, 15, 35, 2};
// A literal and not a call to recordingFileName, so a change in the naming shows up as a failure.
constexpr const char* kName = "NBTV_12-14-2024_153502.tv";

TEST(RecordingFileNameTest, MonthDayYearThenTimeWithSameSecondSuffix) {
    struct Case {
        LocalTime start;
        int copy;
        const char* name;
    };
    const Case cases[] = {
        {kStart, 1, "NBTV_12-14-2024_153502.tv"},
        {kStart, 2, "NBTV_12-14-2024_153502-2.tv"},
        {kStart, 11, "NBTV_12-14-2024_153502-11.tv"},
        {{2025, 1, 2, 3, 4, 5}, 1, "NBTV_01-02-2025_030405.tv"},
        {{2025, 10, 31, 0, 0, 0}, 1, "NBTV_10-31-2025_000000.tv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordingFileName(c.start, c.copy), c.name);
    }
}

std::vector<char> fileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class RecorderTest : public testing::Test {
  protected:
    RecorderTest() : picture(260, 305, kBlack) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "recording_test.XXXXXX").string();
        directory = ::mkdtemp(pattern.data());
        recorder.setDirectory(directory.string());
        // Each start falls in the same second, so a second generated name in one test needs a
        // suffix.
        recorder.setClock([] { return kStart; });
        picture.setPixel(0, 110, rgb(142, 121, 128));
    }
    // Runs before the members are destroyed, so recorder may still hold an open file; on POSIX
    // systems its name can be removed all the same.
    ~RecorderTest() override { std::filesystem::remove_all(directory); }

    [[nodiscard]] std::uintmax_t sizeOf(const std::string& name) const {
        return std::filesystem::file_size(directory / name);
    }

    std::filesystem::path directory;
    Canvas picture;
    Recorder recorder;
};

TEST_F(RecorderTest, LabelAndFactsFollowTheRecording) {
    EXPECT_FALSE(recorder.recordingOn());
    EXPECT_TRUE(recorder.path().empty());
    recorder.startRecording();
    EXPECT_TRUE(recorder.recordingOn());
    EXPECT_EQ(recorder.framesSaved(), 0);
    EXPECT_EQ(recorder.recordFileName(), kName);
    EXPECT_EQ(recorder.path(), (directory / kName).string());
    EXPECT_EQ(recorder.label(), std::string("0 frames saved to ") + kName);

    recorder.writeFrameRecord(picture);
    // The count text from writeFrameRecord starts with a blank, while the one from startRecording
    // does not.
    EXPECT_EQ(recorder.label(), std::string(" 1 frames saved to ") + kName);
    recorder.writeFrameRecord(picture);
    EXPECT_EQ(recorder.framesSaved(), 2);
    EXPECT_EQ(recorder.label(), std::string(" 2 frames saved to ") + kName);

    recorder.stopRecording();
    EXPECT_FALSE(recorder.recordingOn());
    EXPECT_EQ(recorder.framesSaved(), 2);
    EXPECT_EQ(recorder.label(), std::string(" 2 frames saved to ") + kName);
    EXPECT_EQ(recorder.path(), (directory / kName).string());
    EXPECT_EQ(sizeOf(kName), 2 * kRecordBytes);

    const std::vector<char> bytes = fileBytes(directory / kName);
    // Eight header bytes and the first pixel: 256, 192, then rgb(142, 121, 128) as blue, green,
    // red, 0. The casts are needed because char may be signed, and 192 would then be a narrowing
    // error in a braced list.
    const std::vector<char> start(bytes.begin(), bytes.begin() + 12);
    EXPECT_EQ(start, (std::vector<char>{0, 1, 0, 0, static_cast<char>(192), 0, 0, 0,
                                        static_cast<char>(128), 121, static_cast<char>(142), 0}));
}

TEST_F(RecorderTest, RecordButtonTogglesAndClearsTheCountOnStop) {
    recorder.toggleRecording();
    EXPECT_TRUE(recorder.recordingOn());
    recorder.writeFrameRecord(picture);
    recorder.toggleRecording();
    EXPECT_FALSE(recorder.recordingOn());
    // Only the number is cleared; the label keeps the last count, so the two differ here.
    EXPECT_EQ(recorder.framesSaved(), 0);
    EXPECT_EQ(recorder.label(), std::string(" 1 frames saved to ") + kName);
}

TEST_F(RecorderTest, ARecordingStoppedBeforeAnyFrameLeavesAnEmptyFile) {
    recorder.startRecording();
    recorder.stopRecording();
    EXPECT_EQ(sizeOf(kName), 0U);
}

TEST_F(RecorderTest, ClosingAtTheEndKeepsEveryWrittenRecord) {
    recorder.startRecording();
    recorder.writeFrameRecord(picture);
    recorder.stopRecording();
    EXPECT_FALSE(recorder.recordingOn());
    recorder.writeFrameRecord(picture);
    EXPECT_EQ(sizeOf(kName), kRecordBytes);
}

TEST_F(RecorderTest, SameSecondStartsNeverTouchAnExistingFile) {
    const std::string kept = "an earlier recording";
    // The name for copy 1 is now taken, so the first open fails with EEXIST and copy 2 is tried.
    std::ofstream(directory / kName) << kept;

    recorder.startRecording();
    EXPECT_EQ(recorder.recordFileName(), "NBTV_12-14-2024_153502-2.tv");
    EXPECT_EQ(recorder.label(), "0 frames saved to NBTV_12-14-2024_153502-2.tv");
    recorder.writeFrameRecord(picture);
    recorder.stopRecording();

    recorder.startRecording();
    EXPECT_EQ(recorder.recordFileName(), "NBTV_12-14-2024_153502-3.tv");
    EXPECT_EQ(recorder.framesSaved(), 0);
    recorder.stopRecording();

    const std::vector<char> bytes = fileBytes(directory / kName);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kept);
    EXPECT_EQ(sizeOf("NBTV_12-14-2024_153502-2.tv"), kRecordBytes);
    EXPECT_EQ(sizeOf("NBTV_12-14-2024_153502-3.tv"), 0U);
}

TEST_F(RecorderTest, FixedPathIsUsedOnceAndNeverOverwritten) {
    const std::string path = (directory / "evening.tv").string();
    recorder.setFixedPath(path);
    recorder.startRecording();
    EXPECT_EQ(recorder.recordFileName(), path);
    EXPECT_EQ(recorder.label(), "0 frames saved to " + path);
    recorder.writeFrameRecord(picture);
    recorder.stopRecording();

    // The path stays set and now exists. A fixed path gets no suffix, so this start fails instead
    // of choosing another name.
    recorder.startRecording();
    EXPECT_FALSE(recorder.recordingOn());
    EXPECT_EQ(recorder.label(), "Recording failed: cannot create " + path + ": File exists");
    EXPECT_EQ(sizeOf("evening.tv"), kRecordBytes);
}

TEST_F(RecorderTest, FileThatCannotBeCreatedIsReportedAndRecordingStaysOff) {
    // The recorder creates files but no folders, so open fails with ENOENT, and that error is not
    // retried with a suffix.
    recorder.setDirectory((directory / "missing").string());
    recorder.startRecording();
    EXPECT_FALSE(recorder.recordingOn());
    EXPECT_EQ(recorder.label(), std::string("Recording failed: cannot create ") + kName + " in " +
                                    (directory / "missing").string() +
                                    ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(directory / "missing"));
}

// A full disk, simulated by a file size limit in a child process (a permission denial would
// not stop root). The third record fits only in part and must be cut back.
void recordThreeFramesOnASmallDisk(Recorder& recorder, const Canvas& picture) {
    // 394232 bytes: two records take 393232, so a write of the third stores 1000 bytes and the
    // next one fails with EFBIG.
    const rlim_t limit = 2 * kRecordBytes + 1000;
    const rlimit fileSize{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    // The default action of SIGXFSZ ends the process; when it is ignored, write returns the error
    // instead.
    std::signal(SIGXFSZ, SIG_IGN);
    recorder.startRecording();
    for (int frame = 0; frame < 3; ++frame) {
        recorder.writeFrameRecord(picture);
    }
    std::fprintf(stderr, "on=%d saved=%d label=[%s]\n", recorder.recordingOn(),
                 recorder.framesSaved(), std::string(recorder.label()).c_str());
    std::fflush(stderr);
    // Ends the child without running the fixture's destructor, which would delete the directory
    // the parent still examines.
    std::_Exit(0);
}

TEST_F(RecorderTest, WriteFailureIsReportedAndLeavesWholeRecordsOnly) {
    // The fast style forks from this point, so child and parent share one directory. The
    // threadsafe style would run the test again from the start, with a new temporary directory,
    // and the file would not be where the parent looks.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(recordThreeFramesOnASmallDisk(recorder, picture), testing::ExitedWithCode(0),
                "on=0 saved=2 label=\\[Recording failed: cannot write "
                "NBTV_12-14-2024_153502\\.tv in [^:]*recording_test[^:]*: File too large; 2 "
                "frames kept\\]");
    EXPECT_EQ(sizeOf(kName), 2 * kRecordBytes);
    const RecordingContents contents = readFrameRecords((directory / kName).string());
    EXPECT_TRUE(contents.ok()) << contents.error;
    EXPECT_EQ(contents.frames.size(), 2U);
}

}  // namespace
}  // namespace tarnview
