// SPDX-License-Identifier: GPL-3.0-or-later
// The station's input under the faults an unattended receiver meets, each case a small fixture
// run against the built tarnview-cli as a separate process: a stray odd-length datagram, a
// multicast sender, two sources named at once, a sender that stops in the middle of a frame,
// a receive queue that overflows, option values that are no numbers, and a trace on the
// terminal the progress line is drawn on.
//
// Waiting is never asserted on: the tests wait for a line of the child or an emptied receive
// queue with a generous deadline that only guards against a hang.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "fixtures/scratch_folder.h"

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

bool waitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int countContaining(const std::string& text, const std::string& part) {
    const std::vector<std::string> lines = linesOf(text);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

// --- The program under test ---------------------------------------------------------------

struct Outcome {
    int status = -1;  // -1 when killed by a signal
    std::string err;
};

class Program {
  public:
    Program(const ScratchFolder& scratch, std::vector<std::string> arguments,
            const std::string& name = "run", const std::string& input = "/dev/null")
        : errFile_(scratch / (name + ".err")) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (scratch / (name + ".out")).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, scratch.path().c_str());
        arguments.insert(arguments.begin(), TARNVIEW_CLI);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (std::string& word : arguments) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const int error = posix_spawn(&pid_, TARNVIEW_CLI, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            ADD_FAILURE() << "cannot start " << TARNVIEW_CLI << ": " << std::strerror(error);
            pid_ = -1;
        }
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    std::string err() const { return readText(errFile_); }

    // Waits until standard error holds `count` lines containing `part`.
    bool waitForLines(const std::string& part, int count = 1) const {
        return waitFor([&] { return countContaining(err(), part) >= count; });
    }

    // The port of "listening to UDP HOST:PORT", once the line is there.
    int udpPort() const {
        if (!waitForLines("listening to UDP")) {
            return -1;
        }
        const std::string text = err();
        const std::string lead = "listening to UDP ";
        const std::size_t start = text.find(lead) + lead.size();
        const std::size_t end = text.find_first_of(" \n,", start);
        const std::string address = text.substr(start, end - start);
        const std::size_t colon = address.rfind(':');
        if (colon == std::string::npos || colon + 1 == address.size() ||
            address.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
            return -1;
        }
        return std::stoi(address.substr(colon + 1));
    }

    Outcome stop(int signal = SIGTERM) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
        }
        return finish();
    }

    Outcome finish() {
        Outcome outcome;
        int status = 0;
        const bool ended =
            pid_ > 0 && waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; });
        if (!ended) {
            ADD_FAILURE() << "tarnview-cli did not end";
            return outcome;
        }
        pid_ = -1;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.err = err();
        return outcome;
    }

  private:
    fs::path errFile_;
    pid_t pid_ = -1;
};

Outcome runToEnd(const ScratchFolder& scratch, const std::vector<std::string>& arguments) {
    Program program(scratch, arguments);
    return program.finish();
}

// --- Signals --------------------------------------------------------------------------------

// The samples of `frames` frames of the smooth test picture at 8000 Hz, as encode makes them.
std::vector<std::int16_t> transmission(const ScratchFolder& scratch, int frames) {
    const std::string wav = scratch / ("signal" + std::to_string(frames) + ".wav");
    const Outcome made = runToEnd(scratch, {"encode", "--test-picture", "smooth", "--frames",
                                            std::to_string(frames), "-o", wav});
    EXPECT_EQ(made.status, 0) << made.err;
    const std::string bytes = readText(wav);
    const std::size_t data = bytes.find("data");
    if (data == std::string::npos) {
        ADD_FAILURE() << wav << " has no data chunk";
        return {};
    }
    std::vector<std::int16_t> samples((bytes.size() - data - 8) / 2);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
    return samples;
}

// Each sample six times: the same signal at 48000 Hz, as SDR programs send it. The resampler
// then holds back the end of the signal, as it does with a real sender's.
std::vector<std::int16_t> at48000(const std::vector<std::int16_t>& samples) {
    std::vector<std::int16_t> out;
    out.reserve(samples.size() * 6);
    for (const std::int16_t sample : samples) {
        out.insert(out.end(), 6, sample);
    }
    return out;
}

std::string littleEndian(const std::vector<std::int16_t>& samples) {
    std::string bytes(samples.size() * 2, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<char>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(value >> 8);
    }
    return bytes;
}

// Bytes waiting in the receive queues of UDP sockets bound to the port, from /proc.
long queuedBytes(int port) {
    long total = 0;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            std::string remote;
            std::string state;
            std::string queues;
            fields >> slot >> local >> remote >> state >> queues;
            const auto colon = local.rfind(':');
            if (colon != std::string::npos &&
                std::stol(local.substr(colon + 1), nullptr, 16) == port) {
                total += std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
            }
        }
    }
    return total;
}

class Sender {
  public:
    // To HOST:PORT, numeric; multicast goes out of `interfaceIndex` (0: where the system
    // routes it).
    Sender(const std::string& host, int port, unsigned interfaceIndex = 0) : port_(port) {
        if (host.find(':') != std::string::npos) {
            auto& address = reinterpret_cast<sockaddr_in6&>(to_);
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET6, host.c_str(), &address.sin6_addr);
            size_ = sizeof address;
            socket_ = ::socket(AF_INET6, SOCK_DGRAM, 0);
            if (interfaceIndex != 0) {
                ::setsockopt(socket_, IPPROTO_IPV6, IPV6_MULTICAST_IF, &interfaceIndex,
                             sizeof interfaceIndex);
            }
        } else {
            auto& address = reinterpret_cast<sockaddr_in&>(to_);
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
            size_ = sizeof address;
            socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
            if (interfaceIndex != 0) {
                ip_mreqn through{};
                through.imr_ifindex = static_cast<int>(interfaceIndex);
                ::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_IF, &through, sizeof through);
            }
        }
    }
    ~Sender() { ::close(socket_); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    bool datagram(const std::string& bytes) {
        return ::sendto(socket_, bytes.data(), bytes.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to_),
                        size_) == static_cast<ssize_t>(bytes.size());
    }

    // The bytes in datagrams of 20 ms at 8000 Hz (or `size`), never more than a small part of
    // the receive queue ahead of the receiver, so nothing is lost on a busy machine.
    bool stream(const std::string& bytes, std::size_t size = 320) {
        for (std::size_t offset = 0, count = 0; offset < bytes.size(); offset += size, ++count) {
            if (count % 16 == 0 && !waitFor([&] { return queuedBytes(port_) < 64 * 1024; })) {
                return false;
            }
            if (!datagram(bytes.substr(offset, size))) {
                return false;
            }
        }
        return true;
    }

    bool drained() const {
        return waitFor([&] { return queuedBytes(port_) == 0; });
    }

  private:
    int port_;
    int socket_ = -1;
    sockaddr_storage to_{};
    socklen_t size_ = 0;
};

std::vector<double> agreements(const std::string& log) {
    std::vector<double> found;
    const std::string lead = "agreement ";
    for (const std::string& line : linesOf(log)) {
        const std::size_t at = line.find(lead);
        if (at == std::string::npos) {
            continue;
        }
        const std::size_t start = at + lead.size();
        const std::size_t end = line.find_first_not_of("0123456789.", start);
        if (end > start && end != std::string::npos && line.compare(end, 2, " %") == 0) {
            found.push_back(std::stod(line.substr(start, end - start)));
        }
    }
    return found;
}

int picturesIn(const fs::path& gallery) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(gallery)) {
        const std::string name = entry.path().filename().string();
        count += static_cast<int>(name.starts_with("tarnview-") && name.ends_with(".png"));
    }
    return count;
}

std::string onlyRecording(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".tv") {
            return readText(entry.path());
        }
    }
    return {};
}

// --- Cases ----------------------------------------------------------------------------------

// One stray byte used to shift every later sample: agreement fell from 96 % to about 55 % for
// the rest of the run. The records must be those of the same signal without it.
TEST(InputFaults, StrayByteDatagramChangesNothingButItsCount) {
    ScratchFolder scratch("tarnview-input");
    const std::string signal = littleEndian(transmission(scratch, 3));
    std::string recordings[2];
    for (const bool stray : {false, true}) {
        const std::string folder = stray ? "with-stray" : "without";
        fs::create_directory(scratch / folder);
        Program receiver(scratch, {"receive", "--udp", "127.0.0.1:0", "--record-dir", folder},
                         folder);
        const int port = receiver.udpPort();
        ASSERT_GT(port, 0) << receiver.err();
        Sender sender("127.0.0.1", port);
        const std::size_t cut = signal.size() / 3 / 320 * 320;
        ASSERT_TRUE(sender.stream(signal.substr(0, cut)));
        if (stray) {
            ASSERT_TRUE(sender.datagram(std::string(1, '\x5a')));
        }
        ASSERT_TRUE(sender.stream(signal.substr(cut)));
        ASSERT_TRUE(receiver.waitForLines(" frame 3:")) << receiver.err();
        const Outcome outcome = receiver.stop();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        const std::vector<double> agreement = agreements(outcome.err);
        ASSERT_EQ(agreement.size(), 3U) << outcome.err;
        for (const double value : agreement) {
            EXPECT_GT(value, 90.0) << outcome.err;
        }
        EXPECT_EQ(outcome.err.find("stray byte") != std::string::npos, stray) << outcome.err;
        if (stray) {
            EXPECT_NE(outcome.err.find("3 frames (3 recorded in " + folder + "/NBTV_"),
                      std::string::npos)
                << outcome.err;
            EXPECT_NE(outcome.err.find("1 stray byte of an odd-length datagram dropped"),
                      std::string::npos)
                << outcome.err;
        }
        recordings[stray ? 1 : 0] = onlyRecording(scratch / folder);
    }
    ASSERT_FALSE(recordings[0].empty());
    EXPECT_TRUE(recordings[0] == recordings[1]) << "the stray byte changed the record";
}

// --udp with a group address said "listening" and never joined it; two receivers on one
// machine share the group and its port.
void receiveFromGroup(const std::string& group) {
    const unsigned loopback = ::if_nametoindex("lo");
    ScratchFolder scratch("tarnview-input");
    const std::string signal = littleEndian(transmission(scratch, 2));
    const bool six = group.find(':') != std::string::npos;
    const std::string shown = six ? "[" + group + "]" : group;
    Program first(scratch, {"receive", "--udp", shown + ":0", "--gallery", "first"}, "first");
    const int port = first.udpPort();
    if (port < 0 && first.err().find("cannot join") != std::string::npos) {
        GTEST_SKIP() << "this machine cannot join multicast groups: " << first.err();
    }
    ASSERT_GT(port, 0) << first.err();
    EXPECT_NE(first.err().find("multicast group joined on"), std::string::npos) << first.err();
    Program second(scratch,
                   {"receive", "--udp", shown + ":" + std::to_string(port), "--gallery", "second"},
                   "second");
    ASSERT_EQ(second.udpPort(), port) << second.err();
    // Linux gives loopback no IPv6 multicast route; the group's datagrams then go out of
    // the default interface and are looped back to this machine's members all the same.
    bool sent = false;
    for (const unsigned through : {loopback, 0U}) {
        Sender probe(group, port, through);
        if (probe.datagram(std::string(2, '\0'))) {
            Sender sender(group, port, through);
            ASSERT_TRUE(sender.stream(signal));
            sent = true;
            break;
        }
    }
    if (!sent) {
        GTEST_SKIP() << "no route for " << group << " on this machine";
    }
    ASSERT_TRUE(first.waitForLines(" frame 2:")) << first.err();
    ASSERT_TRUE(second.waitForLines(" frame 2:")) << second.err();
    for (Program* program : {&first, &second}) {
        const Outcome outcome = program->stop();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.err.find("; 2 frames"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(picturesIn(scratch / "first"), 2);
    EXPECT_EQ(picturesIn(scratch / "second"), 2);
}

TEST(InputFaults, MulticastGroupsAreJoinedIPv4) {
    receiveFromGroup("239.255.71.7");
}

TEST(InputFaults, MulticastGroupsAreJoinedIPv6) {
    receiveFromGroup("ff15::71");
}

// receive --input FILE - read standard input and ignored the file, exit 0.
TEST(InputFaults, TwoSourcesAreRefusedNamingBoth) {
    ScratchFolder scratch("tarnview-input");
    struct Case {
        std::vector<std::string> arguments;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {{"--input", "reception.wav", "-"}, "--input 'reception.wav'", "'-' (standard input)"},
        {{"--udp", "7355", "-"}, "--udp '7355'", "'-' (standard input)"},
        {{"--input", "reception.wav", "--udp", "7355"}, "--udp '7355'", "--input 'reception.wav'"},
        {{"--device", "Monitor", "--udp", "7355"}, "--device 'Monitor'", "--udp '7355'"},
        {{"--input", "-", "--device", "Monitor"}, "--device 'Monitor'", "--input '-'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"receive"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome outcome = runToEnd(scratch, arguments);
        SCOPED_TRACE(outcome.err);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(linesOf(outcome.err).size(), 1U);
        EXPECT_NE(outcome.err.find(c.first), std::string::npos);
        EXPECT_NE(outcome.err.find(c.second), std::string::npos);
        EXPECT_EQ(outcome.err.find("listening"), std::string::npos);
    }
}

// Raw 48 kHz audio taken as 8 kHz decoded to coloured noise with status 0 and not a word. A
// wrong rate is now named once, with the likely one; a right rate and a real file are left
// alone; the status stays as it was.
TEST(InputFaults, AWrongRateOfRawInputIsNamed) {
    ScratchFolder scratch("tarnview-input");
    const std::vector<std::int16_t> signal = transmission(scratch, 2);
    {
        std::ofstream(scratch / "at8000.raw", std::ios::binary) << littleEndian(signal);
        std::ofstream(scratch / "at48000.raw", std::ios::binary) << littleEndian(at48000(signal));
    }
    const std::string hint48000 =
        "but does as 48000 Hz: the input is most likely at that rate; "
        "try --rate 48000";
    const std::string hint8000 =
        "but does as 8000 Hz: the input is most likely at that rate; "
        "try --rate 8000";
    struct Case {
        std::vector<std::string> arguments;
        const char* input;
        std::string said;  // empty: no word of the rate
    };
    const Case cases[] = {
        {{"decode", "-"}, "at48000.raw", hint48000},
        {{"decode", "-", "--rate", "48000"}, "at8000.raw", hint8000},
        {{"decode", "-", "--rate", "48000"}, "at48000.raw", ""},
        {{"decode", "signal2.wav"}, "/dev/null", ""},
        {{"receive", "-"}, "at48000.raw", hint48000},
        {{"receive", "-"}, "at8000.raw", ""},
    };
    for (const Case& c : cases) {
        const std::string input =
            c.input == std::string("/dev/null") ? std::string(c.input) : scratch / c.input;
        Program program(scratch, c.arguments, "rate", input);
        const Outcome outcome = program.finish();
        SCOPED_TRACE(outcome.err);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(countContaining(outcome.err, "training never agreed"), c.said.empty() ? 0 : 1);
        if (!c.said.empty()) {
            EXPECT_NE(outcome.err.find(c.said), std::string::npos);
        }
    }
    // Over UDP the line comes while the station runs on.
    Program receiver(scratch, {"receive", "--udp", "127.0.0.1:0"});
    const int port = receiver.udpPort();
    ASSERT_GT(port, 0) << receiver.err();
    Sender sender("127.0.0.1", port);
    ASSERT_TRUE(sender.stream(littleEndian(at48000(signal)), 1920));
    EXPECT_TRUE(receiver.waitForLines(hint48000)) << receiver.err();
    const Outcome outcome = receiver.stop();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(countContaining(outcome.err, "training never agreed"), 1) << outcome.err;
}

// A FIFO given as input before its writer came held the program through SIGINT and SIGTERM
// alike. Now the wait ends with the signal, as any other wait does.
TEST(InputFaults, AFifoWithoutAWriterYetEndsOnASignal) {
    ScratchFolder scratch("tarnview-input");
    const std::string fifo = scratch / "input.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        int signal;
        int status;  // receive ends well on a signal; the others say they were interrupted
    };
    const Case cases[] = {
        {{"decode", fifo}, SIGTERM, 143},
        {{"decode", "--iq", fifo, "--iq-rate", "240000"}, SIGINT, 130},
        {{"receive", "--input", fifo}, SIGTERM, 0},
        {{"receive", "--iq", fifo, "--iq-rate", "240000"}, SIGINT, 0},
    };
    // The program holds the FIFO open once it waits for the writer, long after its signal
    // handlers are in place; a signal before that would only test the default action.
    const auto waitsOnTheFifo = [&fifo](pid_t pid) {
        const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(descriptors, error)) {
            if (fs::read_symlink(entry.path(), error) == fs::path(fifo)) {
                return true;
            }
        }
        return false;
    };
    for (const Case& c : cases) {
        Program program(scratch, c.arguments);
        EXPECT_TRUE(waitFor([&] { return waitsOnTheFifo(program.pid()); }))
            << c.arguments[0] << " never opened the FIFO: " << program.err();
        const Outcome outcome = program.stop(c.signal);
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + ": " + outcome.err);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_NE(outcome.err.find("interrupted"), std::string::npos);
        EXPECT_EQ(linesOf(outcome.err).size(), 1U);
    }
}

// When datagrams stopped the frame in progress was never finished: six frames sent, five kept;
// and a whole transmission ended one packet short, the last packet's tail held back. Sent 3
// whole frames, then 1.5, with a pause after each, every frame is kept once: in the gallery,
// by the on-frame program and in the record, with a line when the input goes quiet and
// resumes; the third frame whole, the fifth finished when the input went quiet.
TEST(InputFaults, QuietInputFinishesTheFrameInProgressOnce) {
    ScratchFolder scratch("tarnview-input");
    // At the receiver's own rate, as encode --udp sends: nothing is held back but the partial
    // block, which the pause hands over.
    const std::string three = littleEndian(transmission(scratch, 3));
    constexpr std::size_t kBytesPerPacket = 2 * kSamplesPerPacket;
    const std::string oneAndAHalf =
        littleEndian(transmission(scratch, 2)).substr(0, 48 * kBytesPerPacket);
    fs::create_directory(scratch / "records");
    {
        std::ofstream hook(scratch / "hook.sh");
        hook << "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/hook.log\"\n";
    }
    fs::permissions(scratch / "hook.sh", fs::perms::owner_all);
    Program receiver(scratch, {"receive", "--udp", "127.0.0.1:0", "--gallery", "pictures",
                               "--record-dir", "records", "--on-frame", scratch / "hook.sh"});
    const int port = receiver.udpPort();
    ASSERT_GT(port, 0) << receiver.err();
    Sender sender("127.0.0.1", port);
    ASSERT_TRUE(sender.stream(three, 1920));
    ASSERT_TRUE(receiver.waitForLines("input went quiet: nothing for 2.0 s")) << receiver.err();
    ASSERT_TRUE(receiver.waitForLines(" frame 3:")) << receiver.err();
    ASSERT_TRUE(sender.stream(oneAndAHalf, 1920));
    ASSERT_TRUE(receiver.waitForLines("input resumed after")) << receiver.err();
    ASSERT_TRUE(receiver.waitForLines("input went quiet", 2)) << receiver.err();
    ASSERT_TRUE(receiver.waitForLines(" frame 5:")) << receiver.err();
    // The program of the last picture has had its time.
    ASSERT_TRUE(waitFor([&] { return linesOf(readText(scratch / "hook.log")).size() >= 5; }));
    const Outcome outcome = receiver.stop();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("; 5 frames (5 recorded in records/"), std::string::npos)
        << outcome.err;
    EXPECT_EQ(countContaining(outcome.err, " frame "), 5) << outcome.err;
    EXPECT_EQ(countContaining(outcome.err, "input went quiet"), 2) << outcome.err;
    EXPECT_EQ(countContaining(outcome.err, "input resumed after"), 1) << outcome.err;
    // The whole third frame, quiet, resumed, quiet, the fifth frame finished: in the order they
    // happened.
    const std::size_t third = outcome.err.find(" frame 3:");
    const std::size_t quiet = outcome.err.find("input went quiet");
    const std::size_t resumed = outcome.err.find("input resumed");
    const std::size_t quietAgain = outcome.err.find("input went quiet", resumed);
    const std::size_t fifth = outcome.err.find(" frame 5:");
    EXPECT_LT(third, quiet);
    EXPECT_LT(quiet, resumed);
    EXPECT_LT(quietAgain, fifth);
    EXPECT_EQ(countContaining(outcome.err, "input stopped after packet"), 1) << outcome.err;
    EXPECT_NE(outcome.err.find("input stopped after packet", fifth), std::string::npos)
        << outcome.err;
    EXPECT_EQ(picturesIn(scratch / "pictures"), 5);
    EXPECT_EQ(linesOf(readText(scratch / "hook.log")).size(), 5U);
    const std::string record = onlyRecording(scratch / "records");
    EXPECT_FALSE(record.empty());
    EXPECT_EQ(record.size() % 5, 0U);
}

// Under overload every read logged "... s of input lost so far": 2302 lines in 15 s, the first
// "0.0 s". Flooded far beyond what the receiver takes, it tells the loss once per 10 s.
TEST(InputFaults, LossIsToldAtMostOnceEveryTenSeconds) {
    ScratchFolder scratch("tarnview-input");
    const std::string signal = littleEndian(transmission(scratch, 1));
    Program receiver(scratch, {"receive", "--udp", "127.0.0.1:0", "--quiet"});
    const int port = receiver.udpPort();
    ASSERT_GT(port, 0) << receiver.err();
    const auto start = std::chrono::steady_clock::now();
    Sender sender("127.0.0.1", port);
    // As fast as this process sends, for two seconds: the receive queue overflows again and
    // again while the receiver reads.
    while (std::chrono::steady_clock::now() - start < 2s) {
        for (std::size_t offset = 0; offset + 1920 <= signal.size(); offset += 1920) {
            sender.datagram(signal.substr(offset, 1920));
        }
    }
    ASSERT_TRUE(receiver.waitForLines("so far: ")) << receiver.err();
    ASSERT_TRUE(sender.drained());
    const Outcome outcome = receiver.stop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const int told = countContaining(outcome.err, "so far: ");
    EXPECT_GE(told, 1);
    EXPECT_LE(told, 1 + static_cast<int>(seconds / 10.0)) << outcome.err;
    EXPECT_EQ(outcome.err.find(" 0.0 s"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("datagrams dropped by a full receive queue"), std::string::npos)
        << outcome.err;
    const std::vector<std::string> lines = linesOf(outcome.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("of input lost ("), std::string::npos) << lines.back();
}

// --rate abc, 1e9, 8000.5 and '' all said "unsupported sample rate 0 Hz"; --keep 1.5 "not in
// range". Every numeric option quotes what was typed.
TEST(InputFaults, OptionErrorsQuoteWhatWasTyped) {
    ScratchFolder scratch("tarnview-input");
    struct Case {
        std::vector<std::string> arguments;
        const char* line;
    };
    const Case cases[] = {
        {{"receive", "--udp", "0", "--rate", "abc"},
         R"(--rate "abc": not a whole number of hertz)"},
        {{"receive", "--udp", "0", "--rate", "1e9"},
         R"(--rate "1e9": not a whole number of hertz)"},
        {{"receive", "--udp", "0", "--rate", "8000.5"},
         R"(--rate "8000.5": not a whole number of hertz)"},
        {{"receive", "--udp", "0", "--rate", ""}, R"(--rate "": not a whole number of hertz)"},
        {{"decode", "-", "--rate", "4000"},
         R"(--rate "4000": out of range (5000 to 768000 hertz))"},
        {{"decode", "-", "--rate", "99999999999999999999"},
         R"(--rate "99999999999999999999": out of range (5000 to 768000 hertz))"},
        {{"receive", "--gallery", "g", "--keep", "1.5"},
         R"(--keep "1.5": not a whole number of pictures)"},
        {{"receive", "--gallery", "g", "--keep", "0"},
         R"(--keep "0": out of range (1 to 100000000 pictures))"},
        {{"receive", "--gallery", "g", "--daily-video", "avi"},
         "--daily-video: avi not in {mp4,webm,gif}"},
        {{"encode", "--test-picture", "smooth", "-o", "x.wav", "--frames", "three"},
         R"(--frames "three": not a whole number of frames)"},
        {{"encode", "--test-picture", "smooth", "-o", "x.wav", "--level", "-6dB"},
         R"(--level "-6dB": not a number of dBFS)"},
        {{"encode", "--test-picture", "smooth", "-o", "x.wav", "--level", "1"},
         R"(--level "1": out of range (-60 to 0 dBFS))"},
        {{"decode", "-", "--clock-error-slider", "0x10"},
         R"(--clock-error-slider "0x10": not a whole number of slider steps)"},
        {{"simulate", "in.wav", "-o", "out.wav", "--snr", "nan"},
         R"(--snr "nan": not a number of dB)"},
        {{"simulate", "in.wav", "-o", "out.wav", "--echo", "3"},
         R"(--echo "3": not DELAY:GAIN such as 3:0.4)"},
        {{"simulate", "in.wav", "-o", "out.wav", "--gain", "inf"},
         R"(--gain "inf": out of range (0 to 1000))"},
        // export's own parser took "nan" for a video of no length and "0x10" for 16.
        {{"export", "r.tv", "--video", "x.mp4", "--speed", "nan"},
         R"(--speed "nan": not a number of times)"},
        {{"export", "r.tv", "--video", "x.mp4", "--speed", "0x10"},
         R"(--speed "0x10": not a number of times)"},
        {{"export", "r.tv", "--video", "x.mp4", "--speed", "2x"},
         R"(--speed "2x": not a number of times)"},
        {{"export", "r.tv", "--video", "x.mp4", "--speed", "0.5"},
         R"(--speed "0.5": out of range (1 to 480 times))"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runToEnd(scratch, c.arguments);
        EXPECT_EQ(outcome.status, 2) << c.line;
        EXPECT_EQ(outcome.err, std::string("tarnview-cli: ") + c.line + "\n");
    }
    EXPECT_FALSE(fs::exists(scratch / "g"));
    EXPECT_FALSE(fs::exists(scratch / "x.wav"));
}

// --- A terminal -----------------------------------------------------------------------------

// Runs tarnview-cli with standard error, and standard output unless `outputFile` is given, on a
// new pseudo-terminal; returns all the terminal got.
std::string onTerminal(const std::vector<std::string>& arguments, const std::string& outputFile) {
    std::vector<std::string> words = {TARNVIEW_CLI};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (!outputFile.empty()) {
            const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
        }
        ::execv(TARNVIEW_CLI, argv.data());
        ::_exit(127);
    }
    std::string got;
    if (pid < 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return got;
    }
    char buffer[65536];
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) {
            continue;
        }
        const ssize_t count = ::read(terminal, buffer, sizeof buffer);
        if (count <= 0) {
            break;  // EIO once the child closed its side
        }
        got.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got.substr(got.size() - 300);
    return got;
}

// decode --trace on a terminal glued trace lines to the progress line.
TEST(InputFaults, ProgressLineIsNeverMixedWithTheTrace) {
    ScratchFolder scratch("tarnview-input");
    const std::string wav = scratch / "long.wav";
    // Long enough that decoding takes over a second, so the progress line is drawn.
    ASSERT_EQ(
        runToEnd(scratch, {"encode", "--test-picture", "smooth", "--frames", "200", "-o", wav})
            .status,
        0);
    // The trace into a file: the progress line is shown on the terminal.
    const std::string alone = onTerminal({"decode", wav, "--trace"}, scratch / "trace.jsonl");
    EXPECT_NE(alone.find("x real time"), std::string::npos) << alone.substr(0, 300);
    EXPECT_EQ(linesOf(readText(scratch / "trace.jsonl")).size(), 6400U);

    // The trace on the same terminal: no line holds both.
    const std::string mixed = onTerminal({"decode", wav, "--trace"}, "");
    int traceLines = 0;
    for (const std::string& line : linesOf(mixed)) {
        const bool trace = line.find("{\"packet\":") != std::string::npos;
        traceLines += static_cast<int>(trace);
        EXPECT_FALSE(trace && line.find("real time") != std::string::npos) << line;
        EXPECT_FALSE(trace && line.find('{') != 0) << line;
    }
    EXPECT_EQ(traceLines, 6400);
}

}  // namespace
}  // namespace tarnview
