// SPDX-License-Identifier: GPL-3.0-or-later
// tarnview-cli run on missing, damaged and unusual inputs and on outputs it cannot write.
// Bad input must end with exit status 2 and one line on stderr naming the file; unusual but
// legitimate audio (8-bit, float, stereo, six channels, other rates) must decode; and whatever
// the run, files already in the output directory stay as they were.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "audio_files/audio_file.h"
#include "fixtures/program_run.h"
#include "picture/recording_file.h"

namespace tarnview {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    return readWholeFile(path.string());
}

// ASSERT_TRUE needs a function that returns void and leaves only this one. The caller goes on,
// with the failure recorded.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Runs tarnview-cli with stdin from /dev/null and both outputs captured in files.
ProgramRun runCli(const std::vector<std::string>& arguments, const fs::path& scratch) {
    return runProgram(TARNVIEW_CLI, arguments, scratch.string());
}

// --- Crafted WAV files -------------------------------------------------------------------

void putLe(std::string& bytes, std::uint64_t value, int count) {
    // Lowest byte first, whatever the machine's own order: 8000 is 0x1F40 and becomes 40 1F 00 00
    // when count is 4. Bits above the last byte written are dropped.
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A canonical RIFF/WAVE file; the fields are written as given, however wrong.
std::string wavFile(int formatTag, int channels, std::uint32_t rate, int bitsPerSample,
                    const std::string& data) {
    // Bytes for one sample of every channel: six channels of 16 bits make 12, and zero channels
    // make 0, which then also zeroes the byte rate below.
    const auto blockAlign = static_cast<std::uint64_t>(channels * bitsPerSample / 8);
    std::string bytes = "RIFF";
    // The RIFF size leaves out its own eight leading bytes: 4 for "WAVE", 24 for the fmt chunk and
    // 8 for the data chunk's head make 36, and the samples come on top.
    putLe(bytes, 36 + data.size(), 4);
    bytes += "WAVEfmt ";
    putLe(bytes, 16, 4);
    putLe(bytes, static_cast<std::uint64_t>(formatTag), 2);
    putLe(bytes, static_cast<std::uint64_t>(channels), 2);
    putLe(bytes, rate, 4);
    // The 64-bit blockAlign makes the product 64 bits wide. Even at 1000000000 Hz and two bytes a
    // block it is 2000000000, which still fits the four-byte field.
    putLe(bytes, rate * blockAlign, 4);
    putLe(bytes, blockAlign, 2);
    putLe(bytes, static_cast<std::uint64_t>(bitsPerSample), 2);
    bytes += "data";
    putLe(bytes, data.size(), 4);
    return bytes + data;
}

// Format tags of the WAVE header: whole-number samples and floating-point samples.
constexpr int kPcm = 1;
constexpr int kFloat = 3;

// Linear interpolation to `factor` times the rate; soxr removes what little imaging is left.
std::vector<double> upsampled(const std::vector<std::int16_t>& samples, int factor) {
    std::vector<double> out;
    out.reserve(samples.size() * static_cast<std::size_t>(factor));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The last sample has no successor and is held level. With factor 6, the samples 0 and 60
        // become 0, 10, 20, 30, 40, 50 and then 60 six times.
        const double next = i + 1 < samples.size() ? samples[i + 1] : samples[i];
        // With factor 1 only k = 0 runs, so the samples pass through unchanged as doubles; the
        // stereo case uses it that way.
        for (int k = 0; k < factor; ++k) {
            out.push_back(samples[i] + (next - samples[i]) * k / factor);
        }
    }
    return out;
}

std::string pcm8(const std::vector<std::int16_t>& samples) {
    std::string data;
    for (const std::int16_t sample : samples) {
        // The offset moves the range to 0..65535 and the shift keeps the upper byte: -32768 gives
        // 0, silence gives 128 and 32767 gives 255.
        data.push_back(static_cast<char>((sample + 32768) >> 8));  // WAV 8-bit is unsigned
    }
    return data;
}

std::string pcm16(const std::vector<double>& samples, int channels) {
    std::string data;
    for (const double sample : samples) {
        // Every channel carries the same sample, one after the other, as WAV interleaves them.
        // However a decoder picks or averages channels, it gets the same signal.
        for (int c = 0; c < channels; ++c) {
            // The fraction is cut off. The value must lie within 16 bits, so NaN and infinity must
            // not come here; interpolated samples stay between their neighbours and so fit.
            putLe(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(sample)), 2);
        }
    }
    return data;
}

std::string float32(const std::vector<double>& samples) {
    std::string data;
    for (const double sample : samples) {
        // Full scale becomes 1.0: 16384 gives 0.5 and -32768 gives -1.0. NaN and the infinities go
        // through unchanged, which one of the cases needs.
        const float value = static_cast<float>(sample / 32768.0);
        std::uint32_t bits = 0;
        // Copies the float's bit pattern into an integer, so that putLe can write it lowest byte
        // first like any other field.
        std::memcpy(&bits, &value, sizeof bits);
        putLe(data, bits, 4);
    }
    return data;
}

// --- Shared fixtures ----------------------------------------------------------------------

// One frame of the built-in bars as audio, and a two-frame recording of it, made once with
// tarnview-cli itself.
struct Fixtures {
    fs::path root;
    fs::path signal;     // 16-bit mono 8000 Hz WAV
    fs::path recording;  // two whole records
    // Read back from the signal file, so the cases re-encode just what the program wrote.
    std::vector<std::int16_t> samples;
};

// Removes the scratch tree when the test program ends.
struct ScratchRemover {
    fs::path root;
    ~ScratchRemover() {
        // The overload with an error code does not throw on a file-system error. An exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Made at the first call and shared by all later ones. Tests only read these files and write into
// folders of their own under root, so their order does not matter.
const Fixtures& fixtures() {
    static const Fixtures made = [] {
        Fixtures f;
        // The process number keeps test programs that run at the same time in separate trees.
        f.root =
            fs::path(::testing::TempDir()) / ("tarnview-bad-input-" + std::to_string(getpid()));
        fs::remove_all(f.root);
        fs::create_directories(f.root);
        f.signal = f.root / "signal.wav";
        f.recording = f.root / "two.tv";
        const ProgramRun encoded = runCli({"encode", "--test-picture", "bars", "-o", f.signal,
                                           "--frames", "2", "--start-packet", "1"},
                                          f.root);
        // A failure here is recorded against whichever test called first. EXPECT is used because
        // the lambda returns a value, which rules out ASSERT.
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        const ProgramRun recorded = runCli({"decode", f.signal, "--record", f.recording}, f.root);
        EXPECT_EQ(recorded.status, 0) << recorded.err;
        f.samples = readWholeAudioFile(f.signal);
        return f;
    }();
    // Comes after made because it copies its root. As a static it lives until the program exits,
    // so the files outlast every test.
    static const ScratchRemover remover{made.root};
    return made;
}

// --- The table ----------------------------------------------------------------------------

struct Case {
    // Names both the case's scratch folder and its test, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    // Makes the input in the case's directory and returns the command line; "OUT" stands for
    // the case's output directory, which holds the sentinel files.
    std::function<std::vector<std::string>(const fs::path& dir)> prepare;
    int status;                        // expected exit status
    const char* reason;                // text the one-line message must hold; nullptr when status 0
    // A sentinel that is also listed here is not laid out beforehand, so finding it afterwards
    // proves that this run wrote it.
    std::vector<const char*> written;  // files the run must leave in OUT besides the sentinels
    // The argument the message must name; kStandardInput for "standard input".
    int namedArgument = 1;
};

// No valid index, so it cannot be mistaken for a place in the argument list.
constexpr int kStandardInput = -1;

constexpr const char* kSentinelText = "written before the run\n";

// The input is argument 1, the default of namedArgument, so cases built with this need not give
// one.
std::vector<std::string> decodeOf(const fs::path& input) {
    return {"decode", input, "--png", "OUT"};
}

// Rates are refused when the file is opened, so the samples do not matter.
std::string pcm16Wav(std::uint32_t rate) {
    // 16000 zero bytes are 8000 silent samples of one channel.
    return wavFile(kPcm, 1, rate, 16, std::string(16000, '\0'));
}

// The first one or two whole records of the shared recording. The bytes are a fresh copy, which a
// case may damage without touching the file.
std::string recordPrefix(std::size_t records) {
    return readText(fixtures().recording).substr(0, records * kRecordBytes);
}

// Called while the tests are being registered. The fixtures are used only inside the prepare
// functions, which run in the test body, so merely listing the tests never starts the program.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Audio input to decode.
        {"missing_file",
         [](const fs::path& d) { return decodeOf(d / "absent.wav"); },
         2,
         "no such file",
         {}},
        {"directory",
         [](const fs::path& d) {
             fs::create_directory(d / "folder.wav");
             return decodeOf(d / "folder.wav");
         },
         2,
         "directory",
         {}},
        {"empty_file",
         [](const fs::path& d) {
             writeBytes(d / "empty.wav", "");
             return decodeOf(d / "empty.wav");
         },
         2,
         "not an audio file",
         {}},
        {"truncated_header",
         [](const fs::path& d) {
             // Twenty bytes stop well inside the header, which takes 44 bytes in the layout
             // wavFile() writes.
             writeBytes(d / "cut.wav", readText(fixtures().signal).substr(0, 20));
             return decodeOf(d / "cut.wav");
         },
         2,
         "not an audio file",
         {}},
        {"zero_channels",
         [](const fs::path& d) {
             // The data is not empty, so the channel count, with the block size and byte rate that
             // follow from it, is all that is wrong.
             writeBytes(d / "none.wav", wavFile(kPcm, 0, 8000, 16, std::string(1000, '\0')));
             return decodeOf(d / "none.wav");
         },
         2,
         "zero channels",
         {}},
        {"zero_hertz",
         [](const fs::path& d) {
             writeBytes(d / "still.wav", pcm16Wav(0));
             return decodeOf(d / "still.wav");
         },
         2,
         "zero sample rate",
         {}},
        {"gigahertz",
         [](const fs::path& d) {
             writeBytes(d / "fast.wav", pcm16Wav(1000000000));
             return decodeOf(d / "fast.wav");
         },
         2,
         "unsupported sample rate 1000000000 Hz",
         {}},
        {"text_named_wav",
         [](const fs::path& d) {
             writeBytes(d / "notes.wav", "These are notes, not audio.\n");
             return decodeOf(d / "notes.wav");
         },
         2,
         "not an audio file",
         {}},
        {"empty_standard_input",
         [](const fs::path&) { return decodeOf("-"); },
         2,
         "no samples",
         {},
         kStandardInput},
        {"png_directory_under_a_file",
         [](const fs::path& d) {
             // A regular file stands where a parent directory would be needed, so the output
             // folder cannot be created, whatever the user's rights. The path is argument 3, after
             // "decode", the signal and "--png".
             writeBytes(d / "plain", "a regular file\n");
             return std::vector<std::string>{"decode", fixtures().signal, "--png",
                                             d / "plain" / "frames"};
         },
         2,
         "plain/frames",
         {},
         3},
        // Unusual but legitimate audio: all must decode to a frame.
        {"unsigned_8_bit",
         [](const fs::path& d) {
             // Only the upper byte of each sample survives, and both pictures must still be found.
             writeBytes(d / "u8.wav", wavFile(kPcm, 1, 8000, 8, pcm8(fixtures().samples)));
             return decodeOf(d / "u8.wav");
         },
         0,
         nullptr,
         {"frame-0001.png", "frame-0002.png"}},
        {"float_48000_hz",
         [](const fs::path& d) {
             // Six values for each sample turn 8000 Hz into 48000 Hz.
             writeBytes(d / "float.wav",
                        wavFile(kFloat, 1, 48000, 32, float32(upsampled(fixtures().samples, 6))));
             return decodeOf(d / "float.wav");
         },
         0,
         nullptr,
         {"frame-0001.png", "frame-0002.png"}},
        {"float_with_nan_and_infinity",
         [](const fs::path& d) {
             std::vector<double> samples = upsampled(fixtures().samples, 6);
             // Three single samples out of 940032 are not finite numbers. They must cost neither
             // of the two pictures.
             samples[1000] = std::numeric_limits<double>::quiet_NaN();
             samples[2000] = std::numeric_limits<double>::infinity();
             samples[3000] = -std::numeric_limits<double>::infinity();
             writeBytes(d / "odd.wav", wavFile(kFloat, 1, 48000, 32, float32(samples)));
             return decodeOf(d / "odd.wav");
         },
         0,
         nullptr,
         {"frame-0001.png", "frame-0002.png"}},
        {"stereo",
         [](const fs::path& d) {
             writeBytes(d / "stereo.wav",
                        wavFile(kPcm, 2, 8000, 16, pcm16(upsampled(fixtures().samples, 1), 2)));
             return decodeOf(d / "stereo.wav");
         },
         0,
         nullptr,
         {"frame-0001.png", "frame-0002.png"}},
        {"six_channels_48000_hz",
         [](const fs::path& d) {
             // Each block is 12 bytes, the same sample six times.
             writeBytes(d / "six.wav",
                        wavFile(kPcm, 6, 48000, 16, pcm16(upsampled(fixtures().samples, 6), 6)));
             return decodeOf(d / "six.wav");
         },
         0,
         nullptr,
         {"frame-0001.png", "frame-0002.png"}},
        // Recordings to export.
        {"recording_missing",
         [](const fs::path& d) {
             return std::vector<std::string>{"export", d / "absent.tv", "--png", "OUT"};
         },
         2,
         "cannot open",
         {}},
        {"recording_empty",
         [](const fs::path& d) {
             writeBytes(d / "empty.tv", "");
             return std::vector<std::string>{"export", d / "empty.tv", "--png", "OUT"};
         },
         2,
         "empty",
         {}},
        {"recording_bad_header",
         [](const fs::path& d) {
             // Only the first byte changes. The length is still that of one whole record, so the
             // complaint has to come from the header.
             std::string bytes = recordPrefix(1);
             bytes[0] = 0x40;  // width 320
             writeBytes(d / "wide.tv", bytes);
             return std::vector<std::string>{"export", d / "wide.tv", "--png", "OUT"};
         },
         2,
         "bad header in record 1",
         {}},
        {"recording_bad_second_header",
         [](const fs::path& d) {
             std::string bytes = recordPrefix(2);
             // The fifth byte of the second record. The first record stays whole, and its picture
             // must still be written before the run ends with status 2.
             bytes[kRecordBytes + 4] = 0x10;  // height 16
             writeBytes(d / "second.tv", bytes);
             return std::vector<std::string>{"export", d / "second.tv", "--png", "OUT"};
         },
         2,
         "bad header in record 2",
         {"frame-0001.png"}},
        {"recording_truncated_last_record",
         [](const fs::path& d) {
             // The second record breaks off after 1000 bytes. The message counts records from 1
             // but bytes from 0, so record 2 starts at byte 196616, the length of one record.
             writeBytes(d / "cut.tv", recordPrefix(2).substr(0, kRecordBytes + 1000));
             return std::vector<std::string>{"export", d / "cut.tv", "--png", "OUT"};
         },
         2,
         "damaged tail: record 2 (at byte 196616) has only 1000",
         {"frame-0001.png"}},
        {"export_directory_under_a_file",
         [](const fs::path& d) {
             writeBytes(d / "plain", "a regular file\n");
             return std::vector<std::string>{"export", fixtures().recording, "--png",
                                             d / "plain" / "frames"};
         },
         2,
         "plain/frames",
         {},
         3},
        // Pictures to encode.
        {"image_not_an_image",
         [](const fs::path& d) {
             // Both the name and the first six bytes promise a picture, but nothing decodable
             // follows. The output is the signal.wav sentinel, which the failed run must leave
             // alone.
             writeBytes(d / "photo.png", "GIF89a but really just text\n");
             return std::vector<std::string>{"encode", d / "photo.png", "-o", "OUT/signal.wav"};
         },
         2,
         "not a picture",
         {}},
        {"image_without_pixels",
         [](const fs::path& d) {
             // The header is well formed, 3 wide and 0 high with a maximum of 255, so the lack of
             // pixels is the only thing to refuse.
             writeBytes(d / "empty.ppm", "P6\n3 0\n255\n");
             return std::vector<std::string>{"encode", d / "empty.ppm", "-o", "OUT/signal.wav"};
         },
         2,
         "not a picture",
         {}},
        {"image_missing",
         [](const fs::path& d) {
             return std::vector<std::string>{"encode", d / "absent.png", "-o", "OUT/signal.wav"};
         },
         2,
         "no such file",
         {}},
        {"encode_output_under_a_file",
         [](const fs::path& d) {
             // Here the output is argument 4, after "encode", "--test-picture", "bars" and "-o".
             writeBytes(d / "plain", "a regular file\n");
             return std::vector<std::string>{"encode", "--test-picture", "bars", "-o",
                                             d / "plain" / "signal.wav"};
         },
         2,
         "plain/signal.wav",
         {},
         4},
    };
    return table;
}

// Files a careless run could overwrite or delete; each case's OUT starts with these.
const std::vector<std::string> kSentinels = {"keep.txt", "frame-0001.png", "signal.wav"};

class BadInput : public ::testing::TestWithParam<Case> {};

TEST(BadInputFixtures, AreWhatTheCasesAssume) {
    // 156672 samples for the two frames. The cases rely on this when they expect two pictures and
    // when they overwrite samples by index.
    EXPECT_EQ(fixtures().samples.size(), 2U * 32U * 2448U);
    EXPECT_EQ(fs::file_size(fixtures().recording), 2 * kRecordBytes);
}

// Lays out the sentinels, lets the case make its input, runs the program once, and then checks the
// exit status, the message and the contents of OUT. A run that succeeds must spare the sentinels
// just as one that fails.
TEST_P(BadInput, ExitsWithOneLineAndKeepsEarlierOutput) {
    const Case& c = GetParam();
    const fs::path dir = fixtures().root / c.name;
    fs::remove_all(dir);
    fs::create_directories(dir / "OUT");
    std::vector<std::string> sentinels;
    for (const std::string& name : kSentinels) {
        bool written = false;
        for (const char* produced : c.written) {
            // Compares text, as name is a std::string. For unsigned_8_bit, frame-0001.png is
            // skipped, leaving keep.txt and signal.wav as sentinels.
            written = written || name == produced;
        }
        if (!written) {
            writeBytes(dir / "OUT" / name, kSentinelText);
            sentinels.push_back(name);
        }
    }
    std::vector<std::string> arguments = c.prepare(dir);
    for (std::string& argument : arguments) {
        // Only a leading "OUT" is replaced and the rest is kept: "OUT/signal.wav" becomes the full
        // folder path plus "/signal.wav", and for a bare "OUT" the rest is empty.
        if (argument.rfind("OUT", 0) == 0) {
            argument = (dir / "OUT").string() + argument.substr(3);
        }
    }

    // The scratch folder is the parent of OUT, so the captured outputs do not turn up in the
    // listing below.
    const ProgramRun run = runCli(arguments, dir);

    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.reason != nullptr) {
        // Taken after the replacement above, so the message must hold the full path the program
        // was given, not the short form in the table.
        const std::string named = c.namedArgument == kStandardInput
                                      ? std::string("standard input")
                                      : arguments.at(static_cast<std::size_t>(c.namedArgument));
        EXPECT_EQ(run.err.rfind("tarnview-cli: ", 0), 0U) << run.err;
        EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // The first line break must be the last character. An empty message would pass this line,
        // both sides being npos, but it has already failed the prefix check.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    }
    // The listing must match exactly: a lost file fails, and so does an extra one such as a
    // half-written output. Both lists are sorted because a directory is read in no fixed order.
    std::vector<std::string> expected = sentinels;
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> present;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "OUT")) {
        present.push_back(entry.path().filename().string());
    }
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, expected);
    // Names alone would not show a file that was rewritten, so the text is compared too. Files the
    // run wrote are checked by name only.
    for (const std::string& name : sentinels) {
        EXPECT_EQ(readText(dir / "OUT" / name), kSentinelText) << name << " was changed";
    }
}

// A file-size limit reached while recording: a clear message and exit status 2 instead of death
// by SIGXFSZ, and the recording cut back to the records that were whole.
TEST(BadInputFileSizeLimit, RecordingKeepsWholeRecordsAndSaysWhy) {
    // This call also makes the fixtures, if no other test has, while the old limit still holds.
    // The signal alone has 313344 bytes of samples, more than the limit set below.
    const fs::path dir = fixtures().root / "size-limit";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path recording = dir / "limited.tv";
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // One and a half records, 294924 bytes: the first record fits and the second is cut off
    // midway. Only the soft limit is lowered, since a process without privileges could not raise
    // the hard one again.
    limited.rlim_cur = kRecordBytes + kRecordBytes / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The child inherits the limit; this process gets its own back before writing anything.
    const ProgramRun run = [&] {
        struct Restore {
            const rlimit& saved;
            // Runs as the lambda returns, after the child has ended, and also if runCli throws.
            ~Restore() { setrlimit(RLIMIT_FSIZE, &saved); }
        } restore{saved};
        return runCli({"decode", fixtures().signal, "--record", recording}, dir);
    }();

    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.rfind("tarnview-cli: Recording failed: cannot write ", 0), 0U) << run.err;
    EXPECT_NE(run.err.find(recording.string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("; 1 frame kept"), std::string::npos) << run.err;
    // Exactly one record: the half of the second that did fit has been cut off again.
    EXPECT_EQ(fs::file_size(recording), kRecordBytes);
    // The right length alone would not prove a usable file, so it is read back as a recording too.
    const RecordingContents contents = readFrameRecords(recording.string());
    EXPECT_TRUE(contents.ok());
    EXPECT_EQ(contents.frames.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Cli, BadInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             // Gives each test its case's name in place of a running number, so a
                             // single case can be picked by name.
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace tarnview
