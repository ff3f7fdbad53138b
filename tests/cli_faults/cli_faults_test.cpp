// SPDX-License-Identifier: GPL-3.0-or-later
// tarnview-cli and the window under faults a user meets: a signal in the middle of a run, an
// output name that belongs to a FIFO or a device, a run that fails over earlier output, a full
// or closed standard output, option values out of range, very long inputs, and a window that
// cannot start. Each table case is a small fixture that shows one fault.
//
// Waiting is never asserted on: the tests wait for a state of the child (a handler installed,
// a file grown to a size) with a generous deadline that only guards against a hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "audio_files/audio_file.h"
#include "picture/recording_file.h"

extern char** environ;

namespace tarnview {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only a guard against a hang; no case comes near it on a working build.
constexpr auto kDeadline = 120s;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

bool waitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// --- Running a program --------------------------------------------------------------------

struct Launch {
    std::vector<std::string> arguments;
    std::string program = TARNVIEW_CLI;
    std::string standardOutput;  // empty: a file in the scratch directory
    bool closeStandardOutput = false;
    bool pipeStandardInput = false;
    std::vector<std::string> environment;  // NAME=value added; NAME= alone removes NAME
    rlim_t fileSizeLimit = RLIM_INFINITY;  // the child's RLIMIT_FSIZE: a disk that fills up
    bool outputToClosedPipe = false;       // standard output a pipe whose reader has gone
};

struct Child {
    pid_t pid = -1;
    int input = -1;  // the write end of the child's stdin when piped
    fs::path outFile;
    fs::path errFile;
};

struct Outcome {
    int status = -1;  // exit status; -1 when killed by a signal
    int killedBy = 0;
    std::string out;
    std::string err;
    long peakKilobytes = 0;
};

std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool changed = std::any_of(changes.begin(), changes.end(), [&](const std::string& c) {
            return c.substr(0, c.find('=')) == name;
        });
        if (!changed) {
            result.push_back(text);
        }
    }
    for (const std::string& change : changes) {
        if (change.back() != '=') {
            result.push_back(change);
        }
    }
    return result;
}

Child start(const Launch& launch, const fs::path& scratch) {
    Child child;
    child.outFile =
        launch.standardOutput.empty() ? scratch / "stdout.txt" : fs::path(launch.standardOutput);
    child.errFile = scratch / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (launch.pipeStandardInput) {
        EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    int outputPipe[2] = {-1, -1};
    if (launch.outputToClosedPipe) {
        EXPECT_EQ(::pipe2(outputPipe, O_CLOEXEC), 0);
        ::close(outputPipe[0]);
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
    } else if (launch.closeStandardOutput) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, child.outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, child.errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {launch.program};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The window remembers its settings; a test run must never read or change the user's.
    std::vector<std::string> changes = {"XDG_CONFIG_HOME=" + (scratch / "config").string()};
    changes.insert(changes.end(), launch.environment.begin(), launch.environment.end());
    std::vector<std::string> environment = environmentWith(changes);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // The child inherits the limit; this process gets its own back before writing anything.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = std::min(launch.fileSizeLimit, saved.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limited);
    const int error = posix_spawn(&child.pid, launch.program.c_str(), &actions, nullptr,
                                  argv.data(), envp.data());
    setrlimit(RLIMIT_FSIZE, &saved);
    if (outputPipe[1] >= 0) {
        ::close(outputPipe[1]);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (launch.pipeStandardInput) {
        ::close(pipeEnds[0]);
        child.input = pipeEnds[1];
    }
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << launch.program << ": " << std::strerror(error);
        child.pid = -1;
    }
    return child;
}

Outcome finish(Child& child) {
    Outcome outcome;
    if (child.input >= 0) {
        ::close(child.input);
        child.input = -1;
    }
    if (child.pid < 0) {
        return outcome;
    }
    int wait = 0;
    rusage usage{};
    const bool ended = waitFor([&] { return ::wait4(child.pid, &wait, WNOHANG, &usage) != 0; });
    if (!ended) {
        ::kill(child.pid, SIGKILL);
        ::wait4(child.pid, &wait, 0, &usage);
        ADD_FAILURE() << "the program did not end";
    }
    if (WIFEXITED(wait)) {
        outcome.status = WEXITSTATUS(wait);
    } else if (WIFSIGNALED(wait)) {
        outcome.killedBy = WTERMSIG(wait);
    }
    outcome.peakKilobytes = usage.ru_maxrss;
    // Only a file holds what was written; /dev/full would read as endless zeros.
    if (fs::is_regular_file(child.outFile)) {
        outcome.out = readText(child.outFile);
    }
    outcome.err = readText(child.errFile);
    return outcome;
}

Outcome run(const Launch& launch, const fs::path& scratch) {
    Child child = start(launch, scratch);
    return finish(child);
}

// The kernel's own record of the handlers: once the signal is caught, sending it is safe.
bool catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const std::uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1) & 1U) != 0;
        }
    }
    return false;
}

void feed(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(written, 0) << std::strerror(errno);
        done += static_cast<std::size_t>(written);
    }
}

std::uintmax_t sizeOf(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

std::vector<std::string> listing(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Temporary files anywhere under the directory.
std::vector<std::string> leftovers(const fs::path& directory) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.path().filename().string().find(".partial-") != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

bool oneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// --- Fixtures -----------------------------------------------------------------------------

struct Fixtures {
    fs::path root;
    fs::path signal;        // two frames of the bars, 16-bit mono 8000 Hz WAV
    fs::path recording;     // its two records
    std::string rawSignal;  // the same samples as raw little-endian bytes for stdin
};

struct ScratchRemover {
    fs::path root;
    ~ScratchRemover() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

const Fixtures& fixtures() {
    static const Fixtures made = [] {
        Fixtures f;
        f.root = fs::path(::testing::TempDir()) / ("tarnview-faults-" + std::to_string(getpid()));
        fs::remove_all(f.root);
        fs::create_directories(f.root);
        f.signal = f.root / "signal.wav";
        f.recording = f.root / "two.tv";
        Launch encode;
        encode.arguments = {"encode", "--test-picture", "bars", "-o", f.signal, "--frames",
                            "2",      "--start-packet", "3"};
        const Outcome encoded = run(encode, f.root);
        EXPECT_EQ(encoded.status, 0) << encoded.err;
        Launch decode;
        decode.arguments = {"decode", f.signal, "--record", f.recording};
        const Outcome recorded = run(decode, f.root);
        EXPECT_EQ(recorded.status, 0) << recorded.err;
        for (const std::int16_t sample : readWholeAudioFile(f.signal)) {
            const auto bits = static_cast<std::uint16_t>(sample);
            f.rawSignal.push_back(static_cast<char>(bits & 0xFF));
            f.rawSignal.push_back(static_cast<char>(bits >> 8));
        }
        return f;
    }();
    static const ScratchRemover remover{made.root};
    return made;
}

fs::path freshDirectory(const std::string& name) {
    fs::path dir = fixtures().root / name;
    fs::remove_all(dir);
    fs::create_directories(dir / "OUT");
    return dir;
}

constexpr const char* kSentinelText = "written before the run\n";

// Replaces "OUT" at the start of an argument with the case's output directory.
std::vector<std::string> placed(std::vector<std::string> arguments, const fs::path& dir) {
    for (std::string& argument : arguments) {
        if (argument.rfind("OUT", 0) == 0) {
            argument = (dir / "OUT").string() + argument.substr(3);
        }
    }
    return arguments;
}

// --- 1. Interruption ----------------------------------------------------------------------

struct InterruptCase {
    const char* name;
    std::vector<std::string> arguments;
    bool window = false;
    // Runs with the child started: feeds it, then waits for the moment to send the signal.
    std::function<void(const fs::path& dir, const Child& child)> leadUp;
    int signal;
    std::function<void(const fs::path& dir)> check;  // what the interrupted run left
};

// ctest lists a case by its name rather than by the bytes of its parameter. GoogleTest looks
// the printer up by this exact name.
void PrintTo(  // NOLINT(readability-identifier-naming)
    const InterruptCase& c, std::ostream* out) {
    *out << c.name;
}

int fifoWriter = -1;

// What the process has written so far, by the kernel's count.
std::uint64_t bytesWritten(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") {
            return value;
        }
    }
    return 0;
}

// The output under way holds a megabyte: the moment is in the middle of writing it.
void waitUntilWriting(pid_t pid) {
    EXPECT_TRUE(waitFor([&] { return bytesWritten(pid) > (1U << 20); }));
}

void expectWholeRecords(const fs::path& recording, std::size_t atLeast) {
    const std::uintmax_t size = sizeOf(recording);
    EXPECT_EQ(size % kRecordBytes, 0U) << "a partial record in " << recording;
    const RecordingContents contents = readFrameRecords(recording.string());
    EXPECT_TRUE(contents.ok()) << contents.error;
    EXPECT_GE(contents.frames.size(), atLeast);
}

const std::vector<InterruptCase>& interruptCases() {
    static const std::vector<InterruptCase> table = {
        {"decode_before_the_first_frame",
         {"decode", "-", "--record", "OUT/new.tv", "--png", "OUT/frames"},
         false,
         [](const fs::path& dir, const Child& child) {
             // More than the reader's first chunk, less than a frame.
             feed(child.input, fixtures().rawSignal.substr(0, 2 * 20000));
             EXPECT_TRUE(waitFor([&] { return fs::exists(dir / "OUT" / "new.tv"); }));
         },
         SIGINT,
         [](const fs::path& dir) {
             // Nothing was received, so nothing is kept: the same command can run again.
             EXPECT_EQ(listing(dir / "OUT"), std::vector<std::string>{"keep.txt"});
         }},
        {"decode_between_frames",
         {"decode", "-", "--record", "OUT/new.tv", "--png", "OUT/frames"},
         false,
         [](const fs::path& dir, const Child& child) {
             feed(child.input, fixtures().rawSignal + fixtures().rawSignal.substr(0, 100000));
             EXPECT_TRUE(waitFor([&] { return sizeOf(dir / "OUT" / "new.tv") >= kRecordBytes; }));
             EXPECT_TRUE(waitFor([&] { return fs::exists(dir / "OUT/frames/frame-0001.png"); }));
         },
         SIGTERM,
         [](const fs::path& dir) {
             expectWholeRecords(dir / "OUT" / "new.tv", 1);
             const std::size_t records = sizeOf(dir / "OUT" / "new.tv") / kRecordBytes;
             EXPECT_EQ(listing(dir / "OUT" / "frames").size(), records);
         }},
        {"encode_writing",
         {"encode", "--test-picture", "bars", "--frames", "3000", "-o", "OUT/signal.wav"},
         false,
         [](const fs::path&, const Child& child) { waitUntilWriting(child.pid); },
         SIGINT,
         [](const fs::path& dir) {
             EXPECT_EQ(readText(dir / "OUT" / "signal.wav"), kSentinelText);
         }},
        {"simulate_reading",
         {"simulate", "-", "-o", "OUT/signal.wav", "--snr", "20"},
         false,
         [](const fs::path&, const Child& child) { feed(child.input, fixtures().rawSignal); },
         SIGTERM,
         [](const fs::path& dir) {
             EXPECT_EQ(readText(dir / "OUT" / "signal.wav"), kSentinelText);
         }},
        {"export_from_a_fifo",
         {"export", "OUT/../pipe.tv", "--png", "OUT/frames"},
         false,
         [](const fs::path& dir, const Child&) {
             // Left open until the end, so the export waits for more when the signal comes.
             fifoWriter = ::open((dir / "pipe.tv").c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fifoWriter, 0) << std::strerror(errno);
             feed(fifoWriter, readText(fixtures().recording));
             EXPECT_TRUE(waitFor([&] { return fs::exists(dir / "OUT/frames/frame-0002.png"); }));
         },
         SIGINT,
         [](const fs::path& dir) {
             ::close(fifoWriter);
             EXPECT_EQ(listing(dir / "OUT" / "frames"),
                       (std::vector<std::string>{"frame-0001.png", "frame-0002.png"}));
         }},
#ifdef TARNVIEW_WINDOW
        {"window_receiving",
         {"--demo"},
         true,
         [](const fs::path&, const Child&) {},
         SIGTERM,
         [](const fs::path&) {}},
#endif
    };
    return table;
}

class Interruption : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interruption, EndsWithWholeOutputNoTemporaryFilesAndTheSignalStatus) {
    const InterruptCase& c = GetParam();
    const fs::path dir = freshDirectory(std::string("interrupt-") + c.name);
    writeBytes(dir / "OUT" / "keep.txt", kSentinelText);
    if (c.arguments.front() == "encode" || c.arguments.front() == "simulate") {
        writeBytes(dir / "OUT" / "signal.wav", kSentinelText);
    }
    if (c.arguments.front() == "export") {
        ASSERT_EQ(::mkfifo((dir / "pipe.tv").c_str(), 0600), 0);
    }
    Launch launch;
    launch.arguments = placed(c.arguments, dir);
    launch.pipeStandardInput = true;
#ifdef TARNVIEW_WINDOW
    // Only a build with the window has window cases in the table.
    if (c.window) {
        launch.program = TARNVIEW_WINDOW;
        launch.environment = {"QT_QPA_PLATFORM=offscreen"};
    }
#endif
    Child child = start(launch, dir);
    ASSERT_GT(child.pid, 0);
    EXPECT_TRUE(waitFor([&] { return catches(child.pid, c.signal); }));
    c.leadUp(dir, child);
    ::kill(child.pid, c.signal);
    const Outcome outcome = finish(child);

    EXPECT_EQ(outcome.killedBy, 0);
    EXPECT_EQ(outcome.status, 128 + c.signal) << outcome.err;
    EXPECT_NE(outcome.err.find("interrupted"), std::string::npos) << outcome.err;
    if (!c.window) {
        EXPECT_TRUE(oneLine(outcome.err)) << outcome.err;
    }
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    EXPECT_EQ(readText(dir / "OUT" / "keep.txt"), kSentinelText);
    c.check(dir);
}

// Killed outright, no handler runs: the file being written has no name yet, so nothing is left.
TEST(Killed, EncodeLeavesNothingBehind) {
    const fs::path dir = freshDirectory("killed-encode");
    writeBytes(dir / "OUT" / "signal.wav", kSentinelText);
    Launch launch;
    launch.arguments = placed(
        {"encode", "--test-picture", "bars", "--frames", "3000", "-o", "OUT/signal.wav"}, dir);
    Child child = start(launch, dir);
    ASSERT_GT(child.pid, 0);
    waitUntilWriting(child.pid);
    ::kill(child.pid, SIGKILL);
    const Outcome outcome = finish(child);
    EXPECT_EQ(outcome.killedBy, SIGKILL);
    EXPECT_EQ(listing(dir / "OUT"), std::vector<std::string>{"signal.wav"});
    EXPECT_EQ(readText(dir / "OUT" / "signal.wav"), kSentinelText);
}

INSTANTIATE_TEST_SUITE_P(Faults, Interruption, ::testing::ValuesIn(interruptCases()),
                         [](const ::testing::TestParamInfo<InterruptCase>& param) {
                             return std::string(param.param.name);
                         });

// --- Cases that run to their end ----------------------------------------------------------

// A command line, what the output directory holds before, and what the run must leave.
struct RunCase {
    const char* name;
    std::function<std::vector<std::string>(const fs::path& dir)> prepare;
    int status;
    const char* reason;  // text the one-line message holds; nullptr when status 0
    std::function<void(const fs::path& dir, const Outcome& outcome)> check;
    Launch extra{};  // program, standard output and environment; arguments are ignored
};

// ctest lists a case by its name rather than by the bytes of its parameter. GoogleTest looks
// the printer up by this exact name.
void PrintTo(  // NOLINT(readability-identifier-naming)
    const RunCase& c, std::ostream* out) {
    *out << c.name;
}

void runCase(const RunCase& c, const std::string& group) {
    const fs::path dir = freshDirectory(group + "-" + c.name);
    writeBytes(dir / "OUT" / "keep.txt", kSentinelText);
    Launch launch = c.extra;
    launch.arguments = placed(c.prepare(dir), dir);
    if (!launch.standardOutput.empty()) {
        launch.standardOutput = placed({launch.standardOutput}, dir).front();
    }
    const Outcome outcome = run(launch, dir);
    EXPECT_EQ(outcome.killedBy, 0);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    if (c.reason != nullptr) {
        EXPECT_TRUE(oneLine(outcome.err)) << outcome.err;
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    EXPECT_EQ(readText(dir / "OUT" / "keep.txt"), kSentinelText);
    if (c.check) {
        c.check(dir, outcome);
    }
}

Launch toFullDevice() {
    Launch launch;
    launch.standardOutput = "/dev/full";
    return launch;
}

Launch toClosedPipe() {
    Launch launch;
    launch.outputToClosedPipe = true;
    return launch;
}

Launch withOutputClosed() {
    Launch launch;
    launch.closeStandardOutput = true;
    return launch;
}

std::string caseName(const ::testing::TestParamInfo<RunCase>& param) {
    return param.param.name;
}

void expectSentinel(const fs::path& path) {
    EXPECT_EQ(readText(path), kSentinelText) << path << " was changed";
}

// --- 2. Memory that does not grow with the input ------------------------------------------

// A file of `size` bytes that occupies almost no disk: holes read as zeros.
void makeSparse(const fs::path& path, std::uint64_t size, const std::string& head) {
    writeBytes(path, head);
    fs::resize_file(path, size);
}

std::string putLe(std::uint64_t value, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// Twenty minutes of silence at 8000 Hz: a whole-signal simulator holds well over 200 MB of it.
fs::path longSilence(const fs::path& dir) {
    const std::uint64_t samples = 8000ULL * 60 * 20;
    const std::uint64_t data = 2 * samples;
    const std::string header = "RIFF" + putLe(36 + data, 4) + "WAVEfmt " + putLe(16, 4) +
                               putLe(1, 2) + putLe(1, 2) + putLe(8000, 4) + putLe(16000, 4) +
                               putLe(2, 2) + putLe(16, 2) + "data" + putLe(data, 4);
    makeSparse(dir / "long.wav", 44 + data, header);
    return dir / "long.wav";
}

// 300 records of black frames (59 MB, almost all holes): read whole, they take over 230 MB.
fs::path longRecording(const fs::path& dir) {
    constexpr std::size_t kRecords = 300;
    fs::path path = dir / "long.tv";
    makeSparse(path, kRecords * kRecordBytes, "");
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (std::size_t i = 0; i < kRecords; ++i) {
        file.seekp(static_cast<std::streamoff>(i * kRecordBytes));
        const std::string header = putLe(kRecordWidth, 4) + putLe(kRecordHeight, 4);
        file.write(header.data(), static_cast<std::streamsize>(header.size()));
    }
    EXPECT_TRUE(file.good());
    return path;
}

struct MemoryCase {
    const char* name;
    std::function<std::vector<std::string>(const fs::path& dir)> prepare;
};

// ctest lists a case by its name rather than by the bytes of its parameter. GoogleTest looks
// the printer up by this exact name.
void PrintTo(  // NOLINT(readability-identifier-naming)
    const MemoryCase& c, std::ostream* out) {
    *out << c.name;
}

// Far below what the whole input takes in memory, far above what the program needs.
constexpr long kPeakBoundKilobytes = 64 * 1024;

// The programs under test are built as this test is; GCC and clang say so differently.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

class Memory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(Memory, PeakStaysBoundedOnALongInput) {
    if (kAddressSanitizer) {
        // AddressSanitizer holds freed blocks in quarantine (256 MB by default), so a program
        // that streams still grows with its input here; the plain build checks the bound.
        GTEST_SKIP() << "peak memory is not bounded under AddressSanitizer's quarantine";
    }
    const MemoryCase& c = GetParam();
    const fs::path dir = freshDirectory(std::string("memory-") + c.name);
    Launch launch;
    launch.arguments = placed(c.prepare(dir), dir);
    const Outcome outcome = run(launch, dir);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_GT(outcome.peakKilobytes, 0);
    EXPECT_LT(outcome.peakKilobytes, kPeakBoundKilobytes);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Memory,
    ::testing::Values(
        MemoryCase{"simulate_with_noise_and_clock",
                   [](const fs::path& d) {
                       return std::vector<std::string>{"simulate",    longSilence(d), "-o",
                                                       "OUT/out.wav", "--snr",        "20",
                                                       "--clock",     "1.001"};
                   }},
        MemoryCase{
            "export",
            [](const fs::path& d) {
                return std::vector<std::string>{"export", longRecording(d), "--png", "OUT/frames"};
            }}),
    [](const ::testing::TestParamInfo<MemoryCase>& param) {
        return std::string(param.param.name);
    });

// --- 3. Outputs that must not be replaced -------------------------------------------------

const std::vector<RunCase>& outputCases() {
    static const std::vector<RunCase> table = {
        {"encode_onto_a_fifo",
         [](const fs::path& d) {
             EXPECT_EQ(::mkfifo((d / "OUT" / "pipe.wav").c_str(), 0600), 0);
             return std::vector<std::string>{"encode", "--test-picture", "bars", "-o",
                                             "OUT/pipe.wav"};
         },
         2, "is a FIFO",
         [](const fs::path& d, const Outcome&) {
             struct stat status {};
             ASSERT_EQ(::lstat((d / "OUT" / "pipe.wav").c_str(), &status), 0);
             EXPECT_TRUE(S_ISFIFO(status.st_mode));
         }},
        {"simulate_onto_a_link_to_a_device",
         [](const fs::path& d) {
             fs::create_symlink("/dev/null", d / "OUT" / "null.wav");
             return std::vector<std::string>{"simulate", fixtures().signal, "-o", "OUT/null.wav"};
         },
         2, "is a device",
         [](const fs::path& d, const Outcome&) {
             EXPECT_TRUE(fs::is_symlink(d / "OUT" / "null.wav"));
             EXPECT_TRUE(fs::is_character_file("/dev/null"));
         }},
        {"png_frames_into_a_link_loop",
         [](const fs::path& d) {
             fs::create_symlink("loop", d / "OUT" / "loop");
             return std::vector<std::string>{"decode", fixtures().signal, "--png",
                                             "OUT/loop/frames"};
         },
         2, "many levels of symbolic links", nullptr},
        {"encode_through_a_link_replaces_the_file_behind_it",
         [](const fs::path& d) {
             writeBytes(d / "OUT" / "real.wav", kSentinelText);
             fs::create_symlink("real.wav", d / "OUT" / "link.wav");
             return std::vector<std::string>{"encode", "--test-picture", "bars", "--frames", "1",
                                             "-o",     "OUT/link.wav"};
         },
         0, nullptr,
         [](const fs::path& d, const Outcome&) {
             EXPECT_TRUE(fs::is_symlink(d / "OUT" / "link.wav"));
             EXPECT_EQ(sizeOf(d / "OUT" / "real.wav"), 44U + 2U * 32U * 2448U);
         }},
        // Replacing an older file takes a temporary name, which must fit too.
        {"encode_over_a_255_byte_name",
         [](const fs::path& d) {
             writeBytes(d / "OUT" / (std::string(251, 'n') + ".wav"), kSentinelText);
             return std::vector<std::string>{"encode",
                                             "--test-picture",
                                             "bars",
                                             "--frames",
                                             "1",
                                             "-o",
                                             "OUT/" + std::string(251, 'n') + ".wav"};
         },
         0, nullptr,
         [](const fs::path& d, const Outcome&) {
             EXPECT_EQ(sizeOf(d / "OUT" / (std::string(251, 'n') + ".wav")),
                       44U + 2U * 32U * 2448U);
         }},
        {"encode_beyond_what_wav_holds",
         [](const fs::path& d) {
             writeBytes(d / "OUT" / "signal.wav", kSentinelText);
             return std::vector<std::string>{
                 "encode", "--test-picture", "bars", "--frames", "30000", "-o", "OUT/signal.wav"};
         },
         2, "more than a WAV file holds",
         [](const fs::path& d, const Outcome&) { expectSentinel(d / "OUT" / "signal.wav"); }},
    };
    return table;
}

class Outputs : public ::testing::TestWithParam<RunCase> {};
TEST_P(Outputs, AreNeverPutInPlaceOfWhatIsNotAPlainFile) {
    runCase(GetParam(), "output");
}
INSTANTIATE_TEST_SUITE_P(Faults, Outputs, ::testing::ValuesIn(outputCases()), caseName);

// --- 4. A failed run changes nothing ------------------------------------------------------

const std::vector<RunCase>& failedRunCases() {
    static const std::vector<RunCase> table = {
        {"decode_over_earlier_frames",
         [](const fs::path& d) {
             writeBytes(d / "OUT" / "frame-0007.png", kSentinelText);
             return std::vector<std::string>{"decode", fixtures().signal, "--png", "OUT"};
         },
         2, "frame-0007.png from an earlier run",
         [](const fs::path& d, const Outcome&) {
             expectSentinel(d / "OUT" / "frame-0007.png");
             EXPECT_EQ(listing(d / "OUT"),
                       (std::vector<std::string>{"frame-0007.png", "keep.txt"}));
         }},
        {"export_over_earlier_frames",
         [](const fs::path& d) {
             writeBytes(d / "OUT" / "frame-0001.png", kSentinelText);
             return std::vector<std::string>{"export", fixtures().recording, "--png", "OUT"};
         },
         2, "frame-0001.png from an earlier run",
         [](const fs::path& d, const Outcome&) { expectSentinel(d / "OUT" / "frame-0001.png"); }},
        {"play_on_a_missing_device_keeps_the_old_file",
         [](const fs::path& d) {
             writeBytes(d / "OUT" / "signal.wav", kSentinelText);
             return std::vector<std::string>{"encode", "--test-picture", "bars",     "--frames",
                                             "1",      "--play",         "--device", "nosuch",
                                             "-o",     "OUT/signal.wav"};
         },
         2, "nosuch",
         [](const fs::path& d, const Outcome&) { expectSentinel(d / "OUT" / "signal.wav"); }},
        {"decode_failing_before_a_frame_leaves_no_file_or_folder",
         [](const fs::path&) {
             return std::vector<std::string>{"decode",     fixtures().signal, "--trace", "--record",
                                             "OUT/new.tv", "--png",           "OUT/a/b"};
         },
         2, "standard output: write failed (No space left on device)",
         [](const fs::path& d, const Outcome&) {
             EXPECT_EQ(listing(d / "OUT"), std::vector<std::string>{"keep.txt"});
         },
         toFullDevice()},
        {"decode_with_no_frame_keeps_nothing",
         [](const fs::path& d) {
             writeWavFile((d / "short.wav").string(), std::vector<std::int16_t>(4000, 0));
             return std::vector<std::string>{"decode",      d / "short.wav", "--record-dir",
                                             "OUT/records", "--png",         "OUT/frames"};
         },
         0, nullptr,
         [](const fs::path& d, const Outcome& outcome) {
             EXPECT_EQ(listing(d / "OUT"), std::vector<std::string>{"keep.txt"});
             EXPECT_NE(outcome.err.find("0 frames"), std::string::npos) << outcome.err;
         }},
    };
    return table;
}

class FailedRun : public ::testing::TestWithParam<RunCase> {};
TEST_P(FailedRun, ChangesNothingAndCanBeRepeated) {
    const RunCase& c = GetParam();
    runCase(c, "failed");
    // The same command over what the first run left gives the same answer, not "File exists".
    const fs::path dir = fixtures().root / ("failed-" + std::string(c.name));
    Launch launch = c.extra;
    launch.arguments = placed(c.prepare(dir), dir);
    const Outcome again = run(launch, dir);
    EXPECT_EQ(again.status, c.status) << again.err;
}
INSTANTIATE_TEST_SUITE_P(Faults, FailedRun, ::testing::ValuesIn(failedRunCases()), caseName);

// --- 5. Write errors and option values ----------------------------------------------------

std::vector<std::string> simulateWith(std::vector<std::string> settings) {
    std::vector<std::string> arguments = {"simulate", fixtures().signal, "-o", "OUT/signal.wav"};
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    return arguments;
}

// A JPEG of a photograph-like gradient cut off in the middle of its picture data.
std::string truncatedJpeg() {
    QImage picture(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "JPEG", 90));
    return bytes.left(bytes.size() / 2).toStdString();
}

const std::vector<RunCase>& valueCases() {
    static const std::vector<RunCase> table = {
        {"trace_to_a_full_device",
         [](const fs::path&) {
             return std::vector<std::string>{"decode", fixtures().signal, "--trace"};
         },
         2, "standard output: write failed (No space left on device)", nullptr, toFullDevice()},
        {"trace_to_a_closed_output",
         [](const fs::path&) {
             return std::vector<std::string>{"decode", fixtures().signal, "--trace"};
         },
         2, "standard output is closed", nullptr, withOutputClosed()},
        {"trace_to_a_pipe_nobody_reads",
         [](const fs::path&) {
             return std::vector<std::string>{"decode", fixtures().signal, "--trace", "--record",
                                             "OUT/new.tv"};
         },
         2, "standard output: write failed (Broken pipe)",
         [](const fs::path& d, const Outcome&) {
             EXPECT_EQ(listing(d / "OUT"), std::vector<std::string>{"keep.txt"});
         },
         toClosedPipe()},
        {"help_to_a_full_device",
         [](const fs::path&) { return std::vector<std::string>{"--help"}; }, 2,
         "No space left on device", nullptr, toFullDevice()},
        {"empty_output_name",
         [](const fs::path&) {
             return std::vector<std::string>{"encode", "--test-picture", "bars", "-o", ""};
         },
         2, "empty", nullptr},
        {"empty_png_directory",
         [](const fs::path&) {
             return std::vector<std::string>{"decode", fixtures().signal, "--png", ""};
         },
         2, "empty", nullptr},
        {"empty_recording_name",
         [](const fs::path&) {
             return std::vector<std::string>{"decode", fixtures().signal, "--record", ""};
         },
         2, "empty", nullptr},
        {"negative_seed",
         [](const fs::path&) {
             return simulateWith({"--snr", "10", "--seed", "-1"});
         },
         2, "--seed", nullptr},
        {"seed_beyond_64_bits",
         [](const fs::path&) {
             return simulateWith({"--snr", "10", "--seed", "18446744073709551616"});
         },
         2, "--seed", nullptr},
        {"echo_gain_that_overflows",
         [](const fs::path& d) {
             writeBytes(d / "OUT" / "signal.wav", kSentinelText);
             return simulateWith({"--echo", "3:1e308", "--offset", "10"});
         },
         2, "echo gain must lie in -10..10",
         [](const fs::path& d, const Outcome&) { expectSentinel(d / "OUT" / "signal.wav"); }},
        {"noise_that_overflows",
         [](const fs::path& d) {
             writeBytes(d / "OUT" / "signal.wav", kSentinelText);
             return simulateWith({"--snr", "-1e308"});
         },
         2, "SNR must lie in -200..200 dB",
         [](const fs::path& d, const Outcome&) { expectSentinel(d / "OUT" / "signal.wav"); }},
        {"truncated_jpeg",
         [](const fs::path& d) {
             writeBytes(d / "cut.jpg", truncatedJpeg());
             return std::vector<std::string>{"encode", d / "cut.jpg", "-o", "OUT/signal.wav"};
         },
         2, "cut.jpg",
         [](const fs::path& d, const Outcome&) {
             EXPECT_FALSE(fs::exists(d / "OUT" / "signal.wav"));
         }},
    };
    return table;
}

class Values : public ::testing::TestWithParam<RunCase> {};
TEST_P(Values, AreCheckedAndWritesFailLoudly) {
    runCase(GetParam(), "value");
}
INSTANTIATE_TEST_SUITE_P(Faults, Values, ::testing::ValuesIn(valueCases()), caseName);

// --- 8. Messages: one line, with the file, its folder and the system's reason --------------

Launch withSmallDisk() {
    Launch launch;
    launch.fileSizeLimit = 1000;
    return launch;
}

const std::vector<RunCase>& messageCases() {
    static const std::vector<RunCase> table = {
        {"audio_input_that_is_a_loop_of_links",
         [](const fs::path& d) {
             fs::create_symlink("loop.wav", d / "loop.wav");
             return std::vector<std::string>{"decode", d / "loop.wav"};
         },
         2, "loop.wav: cannot open (Too many levels of symbolic links)", nullptr},
        {"picture_that_is_a_loop_of_links",
         [](const fs::path& d) {
             fs::create_symlink("loop.png", d / "loop.png");
             return std::vector<std::string>{"encode", d / "loop.png", "-o", "OUT/signal.wav"};
         },
         2, "loop.png: Too many levels of symbolic links", nullptr},
        {"png_that_does_not_fit_on_the_disk",
         [](const fs::path&) {
             return std::vector<std::string>{"decode", fixtures().signal, "--png", "OUT/frames"};
         },
         2, "frame-0001.png: cannot write the PNG file (File too large)", nullptr, withSmallDisk()},
        {"recording_that_does_not_fit_names_its_folder",
         [](const fs::path&) {
             return std::vector<std::string>{"decode", fixtures().signal, "--record-dir",
                                             "OUT/records"};
         },
         2, "/OUT/records: File too large",
         [](const fs::path& d, const Outcome&) {
             EXPECT_EQ(listing(d / "OUT"), std::vector<std::string>{"keep.txt"});
         },
         withSmallDisk()},
    };
    return table;
}

class Messages : public ::testing::TestWithParam<RunCase> {};
TEST_P(Messages, AreOneLineWithTheReason) {
    runCase(GetParam(), "message");
}
INSTANTIATE_TEST_SUITE_P(Faults, Messages, ::testing::ValuesIn(messageCases()), caseName);

// A disk that fills up after the first picture: the run stops at the picture that does not fit
// and says how many were kept, and those stay whole. The limit lies between the sizes of the
// first picture (the sender starts in the middle of it, so it is partly black and compresses
// better) and the second, both measured here rather than assumed.
TEST(Faults, PictureThatNoLongerFitsKeepsTheEarlierOnes) {
    const fs::path dir = freshDirectory("disk-fills-after-a-picture");
    Launch encode;
    encode.arguments = {
        "encode", "--test-picture", "card", "-o", (dir / "card.wav").string(), "--frames",
        "3",      "--start-packet", "3"};
    ASSERT_EQ(run(encode, dir).status, 0);
    Launch measure;
    measure.arguments = {"decode", (dir / "card.wav").string(), "--png",
                         (dir / "measured").string()};
    ASSERT_EQ(run(measure, dir).status, 0);
    const auto first = fs::file_size(dir / "measured" / "frame-0001.png");
    const auto second = fs::file_size(dir / "measured" / "frame-0002.png");
    ASSERT_LT(first, second) << "the fixture no longer has a smaller first picture";

    Launch full;
    full.arguments = {"decode", (dir / "card.wav").string(), "--png", (dir / "OUT").string()};
    full.fileSizeLimit = (first + second) / 2;
    const Outcome outcome = run(full, dir);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(oneLine(outcome.err)) << outcome.err;
    EXPECT_NE(outcome.err.find("frame-0002.png: cannot write the PNG file (File too large); the 1 "
                               "frame before it is kept"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(listing(dir / "OUT"), (std::vector<std::string>{"frame-0001.png"}));
    EXPECT_EQ(readText(dir / "OUT" / "frame-0001.png"),
              readText(dir / "measured" / "frame-0001.png"));
}

// --- 6. Pictures people have ---------------------------------------------------------------

// A binary PPM whose pixels are holes: any size costs no disk.
fs::path sparsePicture(const fs::path& dir, int width, int height) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    fs::path path = dir / ("picture-" + std::to_string(width) + ".ppm");
    makeSparse(path, header.size() + 3ULL * static_cast<std::uint64_t>(width) * height, header);
    return path;
}

bool writePhotograph(const fs::path& path);

// An ordinary camera photograph: 8000 x 6000 pixels, JPEG. Made in a child process: a child's
// peak memory as the kernel reports it starts from this process's peak, which must stay small.
fs::path photograph(const fs::path& dir) {
    fs::path path = dir / "photograph.jpg";
    const pid_t maker = ::fork();
    if (maker == 0) {
        ::_exit(writePhotograph(path) ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(maker, &status, 0), maker);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return path;
}

bool writePhotograph(const fs::path& path) {
    QImage picture(8000, 6000, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            line[3 * x] = static_cast<uchar>(x / 32);
            line[3 * x + 1] = static_cast<uchar>(y / 24);
            line[3 * x + 2] = 128;
        }
    }
    return picture.save(QString::fromStdString(path.string()), "JPEG", 80);
}

// Above what the program takes before it reads anything: far below a photograph decoded whole
// (192 MB), far above what scaling while reading takes.
constexpr long kPictureExtraKilobytes = 64 * 1024;

// What the program's libraries (and a sanitizer's own tables) take before any work, so that
// the bound above is about reading the picture, whatever else the program links.
long idlePeakKilobytes() {
    static const long peak = [] {
        const fs::path dir = freshDirectory("idle-peak");
        Launch launch;
        launch.arguments = {"--version"};
        const Outcome outcome = run(launch, dir);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        return outcome.peakKilobytes;
    }();
    return peak;
}

const std::vector<RunCase>& pictureCases() {
    static const std::vector<RunCase> table = {
        {"photograph_8000_by_6000",
         [](const fs::path& d) {
             return std::vector<std::string>{"encode",         photograph(d), "-o",
                                             "OUT/signal.wav", "--frames",    "1"};
         },
         0, nullptr,
         [](const fs::path& d, const Outcome& outcome) {
             EXPECT_TRUE(fs::exists(d / "OUT" / "signal.wav"));
             EXPECT_GT(idlePeakKilobytes(), 0);
             EXPECT_LT(outcome.peakKilobytes - idlePeakKilobytes(), kPictureExtraKilobytes);
         }},
        {"whole_decoded_picture_8000_by_6000",
         [](const fs::path& d) {
             return std::vector<std::string>{
                 "encode", sparsePicture(d, 8000, 6000), "-o", "OUT/signal.wav", "--frames", "1"};
         },
         0, nullptr,
         [](const fs::path& d, const Outcome&) {
             EXPECT_TRUE(fs::exists(d / "OUT" / "signal.wav"));
         }},
        {"picture_bomb",
         [](const fs::path& d) {
             return std::vector<std::string>{"encode", sparsePicture(d, 30000, 30000), "-o",
                                             "OUT/signal.wav"};
         },
         2, "a picture of 30000 x 30000 pixels is too large to read", nullptr},
    };
    return table;
}

class Pictures : public ::testing::TestWithParam<RunCase> {};
TEST_P(Pictures, LargeOnesAreReadScaledAndBombsRefused) {
    runCase(GetParam(), "picture");
}
INSTANTIATE_TEST_SUITE_P(Faults, Pictures, ::testing::ValuesIn(pictureCases()), caseName);

// --- 7. The window's start --------------------------------------------------------------

#ifdef TARNVIEW_WINDOW
const std::vector<RunCase>& windowCases() {
    Launch offscreen;
    offscreen.program = TARNVIEW_WINDOW;
    offscreen.environment = {"QT_QPA_PLATFORM=offscreen"};
    Launch fullOffscreen = offscreen;
    fullOffscreen.standardOutput = "/dev/full";
    Launch noSoundServer = offscreen;
    noSoundServer.environment.push_back("PULSE_SERVER=unix:/nonexistent/tarnview-test");
    // A display that is named but cannot be reached.
    Launch unreachable;
    unreachable.program = TARNVIEW_WINDOW;
    unreachable.environment = {"QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=", "DISPLAY=:4711"};
    Launch unreachableNoSoundServer = unreachable;
    unreachableNoSoundServer.environment.push_back("PULSE_SERVER=unix:/nonexistent/tarnview-test");
    static const std::vector<RunCase> table = {
        {"input_that_cannot_be_opened",
         [](const fs::path& d) {
             return std::vector<std::string>{"--input", d / "absent.wav"};
         },
         2, "absent.wav: no such file", nullptr, offscreen},
        {"record_dir_that_does_not_exist",
         [](const fs::path& d) {
             return std::vector<std::string>{"--demo", "--record-dir", d / "absent"};
         },
         2, "absent: no such directory", nullptr, offscreen},
        {"device_that_does_not_exist",
         [](const fs::path&) {
             return std::vector<std::string>{"--device", "nosuch"};
         },
         2, "nosuch", nullptr, offscreen},
        // After the command line, capture that fails to start is the usual error box,
        // which without a screen must not wait for a click that never comes.
        {"capture_failing_without_a_screen",
         [](const fs::path&) { return std::vector<std::string>{}; }, 1, "No suitable device found",
         nullptr, noSoundServer},
        {"help_to_a_full_device",
         [](const fs::path&) { return std::vector<std::string>{"--help"}; }, 2,
         "No space left on device", nullptr, fullOffscreen},
        {"help_without_a_reachable_display",
         [](const fs::path&) { return std::vector<std::string>{"--help"}; }, 0, nullptr,
         [](const fs::path&, const Outcome& outcome) {
             EXPECT_NE(outcome.out.find("--list-devices"), std::string::npos);
         },
         unreachable},
        // It gets as far as asking the sound server, which is not there either.
        {"device_list_without_a_reachable_display",
         [](const fs::path&) { return std::vector<std::string>{"--list-devices"}; }, 2,
         "tarnview: no sound server answered (", nullptr, unreachableNoSoundServer},
        {"window_without_a_reachable_display",
         [](const fs::path&) { return std::vector<std::string>{"--demo"}; }, 2,
         "cannot start the window system", nullptr, unreachable},
    };
    return table;
}

class WindowStart : public ::testing::TestWithParam<RunCase> {};
TEST_P(WindowStart, FailsWithOneLineBeforeAnyWindow) {
    runCase(GetParam(), "window");
}
INSTANTIATE_TEST_SUITE_P(Faults, WindowStart, ::testing::ValuesIn(windowCases()), caseName);
#endif

}  // namespace
}  // namespace tarnview
