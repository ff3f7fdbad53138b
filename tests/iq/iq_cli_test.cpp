// SPDX-License-Identifier: GPL-3.0-or-later
// tarnview-cli with --iq as a user runs it: raw files, a WAV file of IQ and a pipe decode to
// the frames the audio gives; damaged IQ and options that cannot work end in one line and
// exit status 2, with what was decoded before the damage kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "audio_files/audio_file.h"
#include "fixtures/program_run.h"
#include "fixtures/scratch_folder.h"
#include "iq/iq_synthesis.h"
#include "picture/recording_file.h"
#include "transmit/test_pictures.h"
#include "transmit/transmitter.h"

namespace tarnview {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 240000.0;
constexpr double kOffset = 20000.0;

// Runs tarnview-cli with standard input from `input`.
ProgramRun runCli(const std::vector<std::string>& arguments, const ScratchFolder& scratch,
                  const std::string& input = "/dev/null") {
    return runProgram(TARNVIEW_CLI, arguments, scratch.path(), input);
}

void writeBytes(const std::string& path, std::span<const std::byte> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void putLe(std::vector<std::byte>& bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFFU));
    }
}

// A two-channel WAV header for `dataBytes` of samples.
std::vector<std::byte> wavHeader(int formatTag, int channels, std::uint32_t rate, int bits,
                                 std::size_t dataBytes) {
    std::vector<std::byte> bytes;
    const auto text = [&bytes](const char* tag) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::byte>(tag[i]));
        }
    };
    const auto blockAlign = static_cast<std::uint64_t>(channels * bits / 8);
    text("RIFF");
    putLe(bytes, 36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    putLe(bytes, 16, 4);
    putLe(bytes, static_cast<std::uint64_t>(formatTag), 2);
    putLe(bytes, static_cast<std::uint64_t>(channels), 2);
    putLe(bytes, rate, 4);
    putLe(bytes, rate * blockAlign, 4);
    putLe(bytes, blockAlign, 2);
    putLe(bytes, static_cast<std::uint64_t>(bits), 2);
    text("data");
    putLe(bytes, dataBytes, 4);
    return bytes;
}

// Three frames of the smooth picture: as audio, and as IQ at 240 kS/s with the dial at +20 kHz.
struct Transmission {
    std::vector<std::int16_t> audio;
    std::vector<std::complex<float>> iq;
};

const Transmission& transmission() {
    static const Transmission sent = [] {
        Transmission made;
        made.audio = transmitFrames(smoothTestPicture(), 3, {.firstPacket = 3});
        IqSynthesiser synthesiser(kRate, kOffset, Sideband::kUpper, 0.3);
        synthesiser.add(made.audio, made.iq);
        return made;
    }();
    return sent;
}

std::vector<std::byte> sentBytes(IqFormat format) {
    return iqBytes(transmission().iq, format);
}

// "...: 96 packets, 3 frames": the frames a decode kept.
std::string framesKept(const std::string& err) {
    const std::size_t at = err.find(" packets, ");
    return at == std::string::npos ? err : err.substr(at + 10, err.find(' ', at + 10) - at - 10);
}

TEST(IqCli, DecodeGivesTheFramesOfTheAudioFromEveryKindOfIq) {
    ScratchFolder scratch("tarnview-iq");
    writeWavFile(scratch / "sent.wav", transmission().audio);
    const ProgramRun audio = runCli({"decode", scratch / "sent.wav"}, scratch);
    ASSERT_EQ(audio.status, 0) << audio.err;
    EXPECT_EQ(framesKept(audio.err), "3") << audio.err;

    writeBytes(scratch / "sent.cu8", sentBytes(IqFormat::kCu8));
    writeBytes(scratch / "sent.cf32", sentBytes(IqFormat::kCf32));
    std::vector<std::byte> wav = wavHeader(1, 2, 240000, 16, 4 * transmission().iq.size());
    const std::vector<std::byte> cs16 = sentBytes(IqFormat::kCs16);
    wav.insert(wav.end(), cs16.begin(), cs16.end());
    writeBytes(scratch / "sent-iq.wav", wav);

    struct Case {
        std::vector<std::string> arguments;
        std::string input;  // standard input
    };
    const std::string rate = "240000";
    const std::vector<Case> cases = {
        {{"--iq", scratch / "sent.cu8", "--iq-rate", rate, "--offset", "20000"}, ""},
        {{"--iq", scratch / "sent-iq.wav", "--offset", "20000", "--mode", "usb"}, ""},
        {{"--iq", "-", "--iq-format", "cf32", "--iq-rate", rate, "--offset", "20000"},
         scratch / "sent.cf32"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"decode"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun iq = runCli(arguments, scratch, c.input.empty() ? "/dev/null" : c.input);
        EXPECT_EQ(iq.status, 0) << c.arguments[1] << ": " << iq.err;
        EXPECT_EQ(framesKept(iq.err), framesKept(audio.err)) << c.arguments[1] << ": " << iq.err;
    }
}

// Mean absolute difference of two recordings' pictures per colour channel, 0..255; -1 when they
// cannot be compared.
double meanDifference(const std::string& a, const std::string& b) {
    const RecordingContents first = readFrameRecords(a);
    const RecordingContents second = readFrameRecords(b);
    if (!first.ok() || !second.ok() || first.frames.size() != second.frames.size() ||
        first.frames.empty()) {
        return -1.0;
    }
    double total = 0.0;
    std::size_t count = 0;
    for (std::size_t f = 0; f < first.frames.size(); ++f) {
        for (std::size_t i = 0; i < first.frames[f].pixels.size(); ++i) {
            const Rgb x = first.frames[f].pixels[i];
            const Rgb y = second.frames[f].pixels[i];
            total += std::abs(redOf(x) - redOf(y)) + std::abs(greenOf(x) - greenOf(y)) +
                     std::abs(blueOf(x) - blueOf(y));
            count += 3;
        }
    }
    return total / static_cast<double>(count);
}

// There was no way to try --iq without a radio. encode --iq makes the IQ a radio would receive,
// which decodes to the pictures of the audio itself, whatever the layout, sideband and rate.
TEST(IqCli, EncodeMakesIqThatDecodesToTheAudiosPictures) {
    ScratchFolder scratch("tarnview-iq");
    const std::vector<std::string> sent = {"encode", "--test-picture", "smooth", "--frames", "2"};
    const auto with = [&sent](std::vector<std::string> more) {
        more.insert(more.begin(), sent.begin(), sent.end());
        return more;
    };
    ASSERT_EQ(runCli(with({"-o", scratch / "sent.wav"}), scratch).status, 0);
    const ProgramRun audio =
        runCli({"decode", scratch / "sent.wav", "--record", scratch / "audio.tv"}, scratch);
    ASSERT_EQ(audio.status, 0) << audio.err;
    const std::vector<std::vector<std::string>> cases = {
        {"--iq-rate", "240000", "--offset", "20000"},
        {"--iq-rate", "2048000", "--offset", "-250000", "--mode", "lsb", "--iq-format", "cs16"},
        {"--iq-rate", "96000", "--iq-format", "cf32"},
    };
    int number = 0;
    for (const std::vector<std::string>& tuning : cases) {
        const std::string iq = scratch / ("sent" + std::to_string(++number) + ".iq");
        const std::string record = scratch / ("iq" + std::to_string(number) + ".tv");
        std::vector<std::string> encode = with({"--iq", iq});
        encode.insert(encode.end(), tuning.begin(), tuning.end());
        const ProgramRun made = runCli(encode, scratch);
        ASSERT_EQ(made.status, 0) << made.err;
        std::vector<std::string> decode = {"decode", "--iq", iq, "--record", record};
        decode.insert(decode.end(), tuning.begin(), tuning.end());
        const ProgramRun decoded = runCli(decode, scratch);
        SCOPED_TRACE(tuning[1] + ": " + decoded.err);
        ASSERT_EQ(decoded.status, 0);
        EXPECT_EQ(framesKept(decoded.err), framesKept(audio.err));
        const double difference = meanDifference(scratch / "audio.tv", record);
        // The front end's filters and level control move the picture by a few levels (3 to 4
        // measured); the wrong sideband gives noise, about 80 levels off.
        EXPECT_GE(difference, 0.0);
        EXPECT_LT(difference, 8.0);
    }
    // An IQ rate is required, and am has no sideband to make.
    EXPECT_EQ(runCli(with({"--iq", scratch / "x.iq"}), scratch).status, 2);
    EXPECT_EQ(
        runCli(with({"--iq", scratch / "x.iq", "--iq-rate", "240000", "--mode", "am"}), scratch)
            .status,
        2);
    EXPECT_FALSE(fs::exists(scratch / "x.iq"));
}

// A pipe from a radio tool: receive follows standard input at the pace it is written and ends
// with it. A file is played at real-time pace instead.
TEST(IqCli, ReceiveFollowsAPipeAndPlaysAFileAtRealTimePace) {
    ScratchFolder scratch("tarnview-iq");
    const std::vector<std::byte> bytes = sentBytes(IqFormat::kCu8);
    writeBytes(scratch / "sent.cu8", bytes);
    const ProgramRun piped =
        runCli({"receive", "--iq", "-", "--iq-rate", "240000", "--offset", "20000", "--quiet"},
               scratch, scratch / "sent.cu8");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.err.find("listening to standard input, raw cu8 IQ at 240000 samples a second"),
              std::string::npos)
        << piped.err;
    EXPECT_NE(piped.err.find("standard input ended after 96 packets; 3 frames"), std::string::npos)
        << piped.err;

    // Three quarters of a second: long enough to see the pace, short enough for the test.
    const std::size_t quarterSeconds = 3;
    writeBytes(scratch / "short.cu8",
               std::span(bytes).first(quarterSeconds * 60000 * bytesPerSample(IqFormat::kCu8)));
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun played = runCli({"receive", "--iq", scratch / "short.cu8", "--iq-rate",
                                      "240000", "--offset", "20000", "--quiet"},
                                     scratch);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_NE(played.err.find("short.cu8 (cu8 IQ at 240000 samples a second) at real-time pace"),
              std::string::npos)
        << played.err;
    EXPECT_NE(played.err.find("short.cu8 ended after 2 packets"), std::string::npos) << played.err;
    // A busy machine can only make it slower; faster would mean the file was not paced.
    EXPECT_GE(took.count(), 0.6);
}

struct BadCase {
    std::string name;
    std::vector<std::byte> file;  // written as bad.iq; nothing: no file
    std::vector<std::string> arguments;
    std::string message;      // a part of the one line told
    bool framesKept = false;  // the damage comes after whole frames, which are written
};

std::vector<std::byte> withTail(std::vector<std::byte> bytes, std::size_t extra) {
    bytes.resize(bytes.size() + extra, std::byte{7});
    return bytes;
}

std::vector<std::byte> withNan(std::vector<std::byte> bytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(bytes.data() + bytes.size() / 2 / 8 * 8, &nan, sizeof nan);
    return bytes;
}

TEST(IqCli, BadIqAndImpossibleOptionsEndInOneLineWithStatus2) {
    const std::vector<std::string> raw = {"--iq-rate", "240000", "--offset", "20000"};
    const auto with = [](std::vector<std::string> first, const std::vector<std::string>& more) {
        first.insert(first.end(), more.begin(), more.end());
        return first;
    };
    const std::vector<BadCase> cases = {
        {"odd byte count", withTail(sentBytes(IqFormat::kCu8), 1), with({"decode"}, raw),
         "the last 1 byte is not a whole cu8 sample (2 bytes) and was left out", true},
        {"cs16 cut in a sample", withTail(sentBytes(IqFormat::kCs16), 3),
         with({"decode", "--iq-format", "cs16"}, raw),
         "the last 3 bytes are not a whole cs16 sample (4 bytes)", true},
        {"NaN in cf32", withNan(sentBytes(IqFormat::kCf32)),
         with({"decode", "--iq-format", "cf32"}, raw),
         "1 value was no number (NaN or infinite) and read as 0", true},
        {"unknown format", {}, with({"decode", "--iq-format", "cu12"}, raw), "--iq-format"},
        {"rate too low", {}, {"decode", "--iq-rate", "4000"}, "--iq-rate"},
        {"raw without a rate",
         sentBytes(IqFormat::kCu8),
         {"decode"},
         "raw IQ needs its sample rate given"},
        {"offset beyond the band",
         sentBytes(IqFormat::kCu8),
         {"decode", "--iq-rate", "240000", "--offset", "119000"},
         "the offset puts the channel outside the IQ band"},
        {"WAV of one channel",
         wavHeader(1, 1, 240000, 16, 4),
         {"decode"},
         "a WAV file of IQ has two channels (I and Q); this one has 1"},
        {"WAV with a rate given", wavHeader(1, 2, 240000, 16, 4), with({"decode"}, raw),
         "a WAV file's header gives its rate and sample format"},
        {"WAV rate unsupported",
         wavHeader(1, 2, 4000, 16, 4),
         {"decode"},
         "the IQ rate must be 8000 to 20000000 samples a second (this stream: 4000"},
        {"empty file", std::vector<std::byte>{}, with({"decode"}, raw), "no IQ samples"},
        {"audio and IQ named", sentBytes(IqFormat::kCu8), with({"decode", "other.wav"}, raw),
         "one input at a time: 'other.wav' and --iq '"},
        {"receive with another source", sentBytes(IqFormat::kCu8),
         with({"receive", "--udp", "7355"}, raw), "one source at a time: --udp '7355' and --iq '"},
    };
    for (const BadCase& c : cases) {
        ScratchFolder scratch("tarnview-iq");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin() + 1, {"--iq", scratch / "bad.iq"});
        writeBytes(scratch / "bad.iq", c.file);
        fs::create_directory(scratch / "png");
        arguments.insert(arguments.end(), {"--png", scratch / "png"});
        if (c.arguments[0] == "receive") {
            arguments.resize(arguments.size() - 2);
        }
        const ProgramRun run = runCli(arguments, scratch);
        EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        // One line of fault; a decode that got as far as frames also says what it kept first.
        const auto lines = std::count(run.err.begin(), run.err.end(), '\n');
        EXPECT_EQ(lines, c.framesKept ? 2 : 1) << c.name << ": " << run.err;
        const auto pictures =
            std::distance(fs::directory_iterator(scratch / "png"), fs::directory_iterator());
        EXPECT_EQ(pictures > 0, c.framesKept) << c.name;
    }
}

}  // namespace
}  // namespace tarnview
