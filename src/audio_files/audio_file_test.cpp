// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_files/audio_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace tarnview {
namespace {

namespace fs = std::filesystem;

// Makes small audio files, reads them back through AudioFileReader and checks the samples, rates
// and error messages, then checks what WavWriter leaves on disk. Inputs come from two sources:
// writeWavFile, which tests writer and reader against each other, and writeFloats, which goes
// straight to libsndfile for formats, rates and channel counts the writer does not produce. Each
// test gets a fresh directory that is deleted afterwards, so a listing shows just what that test
// made. Resampled tones are judged by fitTone, since their samples cannot be compared one by one.
class AudioFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests running at the same time out of one
        // another's directories.
        directory_ = fs::temp_directory_path() /
                     ("tarnview-audio-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a directory left by an earlier run is cleared first; the
        // listing checks rely on starting empty.
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    std::string path(const std::string& name) const { return (directory_ / name).string(); }

    // Writes interleaved float frames in the given container with libsndfile itself.
    std::string writeFloats(const std::string& name, int format, int rate, int channels,
                            const std::vector<float>& interleaved) const {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        std::string file = path(name);
        SNDFILE* handle = sf_open(file.c_str(), SFM_WRITE, &info);
        // EXPECT rather than ASSERT, because ASSERT_NE returns without a value and so compiles
        // only in void functions.
        EXPECT_NE(handle, nullptr) << sf_strerror(nullptr);
        // The count is in frames, not values: four floats in two channels are two frames. For PCM
        // formats libsndfile scales floats from the range -1 to 1 to the integer range.
        sf_writef_float(handle, interleaved.data(),
                        static_cast<sf_count_t>(interleaved.size()) / channels);
        // Closing completes the header, so the file must not be read before this.
        sf_close(handle);
        return file;
    }

    // The order of directory entries is unspecified; callers compare against no name or a single
    // one, so nothing is sorted.
    std::vector<std::string> filesInDirectory() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path directory_;
};

// The phase starts at zero and amplitude is a fraction of full scale. For 500 Hz at rate 4000 and
// amplitude 0.5, sample 2 has the angle pi/2 and is 0.5.
std::vector<float> sine(double hz, int rate, int frames, double amplitude) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n) {
        samples[n] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate));
    }
    return samples;
}

// Collects the stream until read() returns 0. A block may be filled only in part, so just its
// first `got` samples are appended. blockSize must be at least 1, or the loop ends at once with
// nothing read.
std::vector<std::int16_t> readInBlocks(const std::string& file, std::size_t blockSize) {
    AudioFileReader reader(file);
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> block(blockSize);
    for (std::size_t got = reader.read(block); got > 0; got = reader.read(block)) {
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return all;
}

// Amplitude of the 1000 Hz component of an 8000 Hz signal, and the largest deviation from it.
struct ToneFit {
    double amplitude = 0.0;
    double worstResidual = 0.0;
};

// Projects samples [from, to) onto a cosine and a sine of 1000 Hz, then measures the largest
// distance from the tone these two describe. The tone's phase does not matter, so a constant delay
// from resampling is no error. The range must lie inside samples and span whole periods of 8
// samples; otherwise the two projections leak into each other and the amplitude is off.
ToneFit fitTone(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
    double c = 0.0;
    double s = 0.0;
    for (std::size_t n = from; n < to; ++n) {
        const double angle = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 8000.0;
        c += samples[n] * std::cos(angle);
        s += samples[n] * std::sin(angle);
    }
    // Cosine squared averages one half over whole periods, so twice the mean product is the
    // amplitude.
    c *= 2.0 / static_cast<double>(to - from);
    s *= 2.0 / static_cast<double>(to - from);
    ToneFit fit{std::hypot(c, s), 0.0};
    for (std::size_t n = from; n < to; ++n) {
        const double angle = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 8000.0;
        const double model = c * std::cos(angle) + s * std::sin(angle);
        fit.worstResidual = std::max(fit.worstResidual, std::abs(samples[n] - model));
    }
    return fit;
}

TEST_F(AudioFileTest, WavAt8000HzComesBackExactlyWhateverTheBlockSize) {
    std::vector<std::int16_t> samples(10007);
    for (std::size_t n = 0; n < samples.size(); ++n) {
        // 7919 is odd, so the values do not repeat within 65536 steps: a lost, doubled or swapped
        // sample shows up. The sequence starts at -32768, the lowest value, then -24849.
        samples[n] = static_cast<std::int16_t>(static_cast<int>(n * 7919 % 65536) - 32768);
    }
    const std::string file = path("signal.wav");
    writeWavFile(file, samples);
    // 10007 samples make nine blocks of 1024 and a last one of 791, so a partly filled block is
    // covered too.
    EXPECT_EQ(readInBlocks(file, 1024), samples);
    EXPECT_EQ(readInBlocks(file, 1), samples);
    EXPECT_EQ(readWholeAudioFile(file), samples);
    AudioFileReader reader(file);
    EXPECT_EQ(reader.fileRate(), 8000);
    EXPECT_EQ(reader.fileChannels(), 1);
}

TEST_F(AudioFileTest, ChannelsAreMixedDownToTheirMean) {
    // Left 0.5, right -0.25 and then 0.25, 0.25: means 0.125 and 0.25 of full scale.
    const std::string file = writeFloats("stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 2,
                                         {0.5F, -0.25F, 0.25F, 0.25F});
    EXPECT_EQ(readWholeAudioFile(file), (std::vector<std::int16_t>{4096, 8192}));
}

TEST_F(AudioFileTest, AThousandChannelsAreMixedDownAcrossManyBlocks) {
    // Every channel of frame n holds the same dyadic value, so its mean is that value exactly;
    // 100 frames of 1000 channels span several read blocks.
    constexpr int kChannels = 1000;
    constexpr int kFrames = 100;
    std::vector<float> interleaved;
    std::vector<std::int16_t> expected;
    for (int n = 0; n < kFrames; ++n) {
        // Runs from -0.5 to 31/64 in steps of 1/64, which become steps of 512 in 16 bits: frame 0
        // gives -16384, frame 33 gives 512. No rounding is involved, so the comparison can be
        // exact.
        const float value = static_cast<float>(n % 64 - 32) / 64.0F;
        interleaved.insert(interleaved.end(), kChannels, value);
        expected.push_back(static_cast<std::int16_t>(value * 32768.0F));
    }
    const std::string file =
        writeFloats("many.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 8000, kChannels, interleaved);
    // Blocks of 7 do not divide the 100 frames: fourteen full reads are followed by one of 2.
    EXPECT_EQ(readInBlocks(file, 7), expected);
}

struct ResampledCase {
    const char* name;
    int format;
    int rate;
    // An exclusive upper limit, in 16-bit sample steps.
    double worstResidual;  // of the 1000 Hz tone, full scale 32768
};

TEST_F(AudioFileTest, OtherRatesAndFormatsAreResampledTo8000Hz) {
    const ResampledCase cases[] = {
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 50.0},
        // Vorbis is lossy.
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 400.0},
        {"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 11025, 50.0},
    };
    for (const ResampledCase& c : cases) {
        // Two seconds at any rate, hence about 16000 samples after resampling; the tolerance of 2
        // allows for rounding at the ends.
        const int frames = 2 * c.rate;
        const std::string file =
            writeFloats(c.name, c.format, c.rate, 1, sine(1000.0, c.rate, frames, 0.5));
        const std::vector<std::int16_t> samples = readInBlocks(file, 1000);
        EXPECT_NEAR(static_cast<double>(samples.size()), 16000.0, 2.0) << c.name;
        // Leaves out 2000 samples at each end, where the resampling filter sees the tone start and
        // stop. The 12000 in between are 1500 whole periods, as fitTone needs.
        const ToneFit fit = fitTone(samples, 2000, 14000);
        // Half of full scale is 16384, and 1 percent of that, about 164, is allowed.
        EXPECT_NEAR(fit.amplitude, 0.5 * 32768.0, 0.01 * 16384.0) << c.name;
        EXPECT_LT(fit.worstResidual, c.worstResidual) << c.name;
    }
}

struct BadFileCase {
    const char* name;
    const char* reason;  // part of the message
};

TEST_F(AudioFileTest, BadFilesAreRefusedWithTheNameAndTheReason) {
    {
        std::ofstream text(path("notes.wav"));
        text << "this is not audio\n";
    }
    {
        // A WAV header that announces zero channels.
        unsigned char header[44] = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                                    'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                                    0,   0,   0x40, 0x1F, 0,   0,   0x80, 0x3E, 0,   0,   2,
                                    0,   16,  0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
        std::ofstream wav(path("nochannels.wav"), std::ios::binary);
        wav.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    // The writer accepts an empty span and still produces a file; it is the reader that refuses
    // it.
    writeWavFile(path("empty.wav"), {});
    // 4000 Hz is below kMinimumFileRate. The 400 frames make sure the rate, not a zero length, is
    // the reason for the refusal.
    writeFloats("slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4000, 1, sine(500.0, 4000, 400, 0.5));
    fs::create_directory(path("folder.wav"));

    const BadFileCase cases[] = {
        {"missing.wav", "no such file"},
        {"notes.wav", "not an audio file"},
        {"nochannels.wav", "zero channels"},
        {"empty.wav", "zero length"},
        {"slow.wav", "unsupported sample rate 4000 Hz"},
        {"folder.wav", "is a directory"},
    };
    for (const BadFileCase& c : cases) {
        try {
            AudioFileReader reader(path(c.name));
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const AudioFileError& error) {
            const std::string message = error.what();
            // rfind from position 0 can match only at the very start, so this is a prefix test.
            EXPECT_EQ(message.rfind(path(c.name) + ": ", 0), 0U) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST_F(AudioFileTest, AnAbandonedWriteLeavesNothingAndKeepsTheOldFile) {
    const std::string target = path("out.wav");
    {
        // The braces end the writer's life without commit(), so its destructor has removed the
        // temporary file before the directory is listed.
        WavWriter writer(target);
        writer.write(std::vector<std::int16_t>(100, 7));
    }
    EXPECT_TRUE(filesInDirectory().empty());

    writeWavFile(target, std::vector<std::int16_t>{1, 2, 3});
    {
        // The same again with a file already under the target name, which has to keep its three
        // samples.
        WavWriter writer(target);
        writer.write(std::vector<std::int16_t>(100, 7));
    }
    EXPECT_EQ(readWholeAudioFile(target), (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"out.wav"});

    // A committed write does replace the old file, and its temporary name is gone after the
    // rename.
    writeWavFile(target, std::vector<std::int16_t>{4, 5});
    EXPECT_EQ(readWholeAudioFile(target), (std::vector<std::int16_t>{4, 5}));
    EXPECT_EQ(filesInDirectory(), std::vector<std::string>{"out.wav"});
}

TEST_F(AudioFileTest, WritingIntoAMissingDirectoryNamesTheFile) {
    const std::string target = path("nowhere/out.wav");
    try {
        WavWriter writer(target);
        ADD_FAILURE() << "the writer was created";
    } catch (const AudioFileError& error) {
        // The message has to begin with the name the caller gave, not with that of the temporary
        // file.
        EXPECT_EQ(std::string(error.what()).rfind(target + ": cannot create a file in", 0), 0U)
            << error.what();
    }
}

}  // namespace
}  // namespace tarnview
