// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/frame_hook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "fixtures/scratch_folder.h"

namespace tarnview {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A shell script the hook runs; the hook itself never involves a shell.
std::string writeScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> result;
    std::istringstream text(readText(path));
    for (std::string line; std::getline(text, line);) {
        result.push_back(line);
    }
    return result;
}

// Polls the hook every 10 ms until the condition holds or the time is up. The limit only ends
// a test whose event never comes; a busy machine must never reach it.
bool pollUntil(FrameHook& hook, const std::function<bool()>& condition,
               std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        hook.poll();
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// No process, not even a zombie, has this id any more.
bool gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool eventuallyGone(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!gone(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return gone(pid);
}

pid_t pidIn(const std::string& path) {
    const std::string text = readText(path);
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

TEST(FrameHook, FailuresAreLoggedWithProgramAndPicture) {
    const ScratchFolder scratch("frame-hook-test");
    struct Case {
        std::string program;
        std::string expected;
    };
    const std::vector<Case> cases{
        {writeScript(scratch / "exit-3", "echo $$ > '" + (scratch / "pid") + "'; exit 3"),
         "failed for " + (scratch / "picture.png") + ": exit status 3"},
        {writeScript(scratch / "killed", "echo $$ > '" + (scratch / "pid") + "'; kill -9 $$"),
         "was killed by signal 9"},
        {"false", "on-frame program false failed for"},  // looked up in PATH
        {scratch / "no-such-program", "cannot start the on-frame program " +
                                          (scratch / "no-such-program") + " for " +
                                          (scratch / "picture.png") + " (No such file"},
        {writeScript(scratch / "fine", "echo $$ > '" + (scratch / "pid") + "'"), ""},
    };
    for (const Case& c : cases) {
        fs::remove(scratch / "pid");
        std::vector<std::string> log;
        FrameHook hook(c.program, [&](const std::string& line) { log.push_back(line); });
        hook.run(scratch / "picture.png");
        EXPECT_TRUE(pollUntil(hook, [&] { return !hook.running(); })) << c.program;
        if (c.expected.empty()) {
            EXPECT_TRUE(log.empty()) << log.front();
        } else {
            ASSERT_EQ(log.size(), 1U) << c.program;
            EXPECT_NE(log[0].find(c.expected), std::string::npos) << log[0];
            EXPECT_NE(log[0].find(c.program), std::string::npos) << log[0];
        }
        // Reaped by poll(): no zombie stays.
        if (const pid_t pid = pidIn(scratch / "pid"); pid > 0) {
            EXPECT_TRUE(gone(pid)) << c.program;
        }
    }
}

TEST(FrameHook, ASlowProgramNeverPilesUp) {
    const ScratchFolder scratch("frame-hook-test");
    const std::string runs = scratch / "runs";
    const std::string release = scratch / "release";
    // Each run notes its start and end, and runs until the test lets it go, however fast or
    // slow the machine: overlapping runs would show two starts in a row.
    const std::string program =
        writeScript(scratch / "slow", "echo \"start $1\" >> '" + runs + "'; until [ -e '" +
                                          release + "' ]; do sleep 0.01; done; rm '" + release +
                                          "'; echo end >> '" + runs + "'");
    std::vector<std::string> log;
    FrameHook hook(program, [&](const std::string& line) { log.push_back(line); });
    const auto frame = [&](int number) {
        return scratch / ("frame-" + std::to_string(number) + ".png");
    };
    // Three frames come during each run; the first finds the program idle, the other two are
    // skipped. The run then ends, and the next frame starts it again.
    constexpr int kFrames = 9;
    for (int number = 0; number < kFrames; ++number) {
        hook.run(frame(number));
        if (number % 3 == 2) {
            std::ofstream(release) << "go\n";
            ASSERT_TRUE(pollUntil(hook, [&] { return !hook.running(); })) << number;
        }
    }
    std::vector<std::string> expectedRuns;
    std::vector<std::string> expectedLog;
    for (int number = 0; number < kFrames; ++number) {
        const int running = number - number % 3;
        if (number == running) {
            expectedRuns.insert(expectedRuns.end(), {"start " + frame(number), "end"});
        } else {
            expectedLog.push_back("on-frame program " + program + " is still running for " +
                                  frame(running) + "; skipped " + frame(number));
        }
    }
    EXPECT_EQ(lines(runs), expectedRuns);
    EXPECT_EQ(log, expectedLog);
}

TEST(FrameHook, AHangingRunIsEndedWithTheProgramsItStarted) {
    const ScratchFolder scratch("frame-hook-test");
    struct Case {
        const char* name;
        std::string body;
    };
    // One that ends on SIGTERM, one that ignores it and needs SIGKILL after the grace period.
    // Neither would end by itself before any deadline of the test: only the hook ends them.
    const std::vector<Case> cases{
        {"hangs", "sleep 600 & echo $! > '" + (scratch / "child") + "'; echo $$ > '" +
                      (scratch / "pid") + "'; wait"},
        {"stubborn", "trap '' TERM; sleep 600 & echo $! > '" + (scratch / "child") +
                         "'; echo $$ > '" + (scratch / "pid") + "'; while :; do wait; done"},
    };
    for (const Case& c : cases) {
        fs::remove(scratch / "pid");
        fs::remove(scratch / "child");
        const std::string program = writeScript(scratch / c.name, c.body);
        std::vector<std::string> log;
        FrameHook hook(program, [&](const std::string& line) { log.push_back(line); });
        hook.setGracePeriod(300ms);
        hook.run(scratch / "picture.png");
        ASSERT_TRUE(pollUntil(hook, [&] {
            return pidIn(scratch / "child") > 0 && pidIn(scratch / "pid") > 0;
        })) << c.name;
        const pid_t pid = pidIn(scratch / "pid");
        const pid_t child = pidIn(scratch / "child");
        // Only now that the program is set up: a start slower than the limit on a busy machine
        // would otherwise end it before it wrote its ids.
        hook.setHangLimit(300ms);
        ASSERT_TRUE(pollUntil(hook, [&] { return !hook.running(); })) << c.name;
        ASSERT_EQ(log.size(), 1U) << c.name;
        EXPECT_NE(log[0].find("ran longer than 300 ms for " + (scratch / "picture.png")),
                  std::string::npos)
            << log[0];
        EXPECT_TRUE(gone(pid)) << c.name;
        EXPECT_TRUE(eventuallyGone(child)) << c.name << ": the program's own child is left";
    }
}

TEST(FrameHook, WhatTheProgramLeavesRunningIsEndedWhenItEnds) {
    const ScratchFolder scratch("frame-hook-test");
    struct Case {
        const char* name;
        std::string body;
    };
    // A background job that would run for a quarter of an hour, one that ignores SIGTERM and
    // needs SIGKILL after the grace period, and one behind a program that failed as well.
    const std::string leave = "sleep 1000 & echo $! > '" + (scratch / "child") + "'";
    const std::vector<Case> cases{
        {"leaves", leave},
        {"leaves-stubborn", "trap '' TERM; " + leave},
        {"leaves-and-fails", leave + "; exit 4"},
    };
    for (const Case& c : cases) {
        fs::remove(scratch / "child");
        const std::string program = writeScript(scratch / c.name, c.body);
        std::vector<std::string> log;
        FrameHook hook(program, [&](const std::string& line) { log.push_back(line); });
        hook.setGracePeriod(300ms);
        hook.run(scratch / "picture.png");
        ASSERT_TRUE(pollUntil(hook, [&] { return !hook.running(); })) << c.name;
        const pid_t child = pidIn(scratch / "child");
        ASSERT_GT(child, 0) << c.name;
        const bool ended = eventuallyGone(child);
        EXPECT_TRUE(ended) << c.name << ": its background job is left";
        if (!ended) {
            ::kill(child, SIGKILL);  // a failure must not leave it holding the test's output
        }
        ASSERT_FALSE(log.empty()) << c.name;
        EXPECT_EQ(log.back(), "on-frame program " + program + " for " + (scratch / "picture.png") +
                                  " left processes running; ended them");
        EXPECT_EQ(log.size(), c.body.ends_with("exit 4") ? 2U : 1U) << log.front();
    }
}

TEST(FrameHook, TheOwnerGoingAwayEndsWhatTheProgramLeftRunning) {
    const ScratchFolder scratch("frame-hook-test");
    const std::string done = scratch / "done";
    const std::string program =
        writeScript(scratch / "leaves", "trap '' TERM; sleep 1000 & echo $! > '" +
                                            (scratch / "child") + "'; : > '" + done + "'");
    auto hook = std::make_unique<FrameHook>(program, [](const std::string&) {});
    hook->setGracePeriod(200ms);
    hook->run(scratch / "picture.png");
    // The program has finished, but nothing has polled the hook since: the owner ends first.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(done) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const pid_t child = pidIn(scratch / "child");
    ASSERT_GT(child, 0);
    hook.reset();
    const bool ended = eventuallyGone(child);
    EXPECT_TRUE(ended) << "the background job outlived the station";
    if (!ended) {
        ::kill(child, SIGKILL);
    }
}

TEST(FrameHook, TheOwnerGoingAwayEndsARunStillGoing) {
    const ScratchFolder scratch("frame-hook-test");
    for (const char* trap : {"", "trap '' TERM; "}) {
        fs::remove(scratch / "pid");
        const std::string program =
            writeScript(scratch / "long", std::string(trap) + "echo $$ > '" + (scratch / "pid") +
                                              "'; while :; do sleep 0.05; done");
        std::vector<std::string> log;
        auto hook = std::make_unique<FrameHook>(
            program, [&](const std::string& line) { log.push_back(line); });
        hook->setGracePeriod(200ms);
        hook->run(scratch / "picture.png");
        ASSERT_TRUE(pollUntil(*hook, [&] { return pidIn(scratch / "pid") > 0; })) << trap;
        const pid_t pid = pidIn(scratch / "pid");
        hook.reset();
        EXPECT_TRUE(gone(pid)) << trap << ": not ended and reaped by the destructor";
        EXPECT_TRUE(log.empty());
    }
}

TEST(FrameHook, TheProgramGetsNoDescriptorOfOursButTheStandardOnes) {
    const ScratchFolder scratch("frame-hook-test");
    // As a socket or a file opened without close-on-exec would be.
    constexpr int kInherited = 57;
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    ASSERT_EQ(::dup2(opened, kInherited), kInherited);
    ::close(opened);
    const std::string seen = scratch / "seen";
    const std::string program = writeScript(
        scratch / "descriptors", "if [ -e /proc/$$/fd/" + std::to_string(kInherited) +
                                     " ]; then echo open; else echo closed; fi > '" + seen + "'");
    FrameHook hook(program, [](const std::string&) {});
    hook.run(scratch / "picture.png");
    EXPECT_TRUE(pollUntil(hook, [&] { return !hook.running(); }));
    ::close(kInherited);
    EXPECT_EQ(readText(seen), "closed\n");
}

TEST(FrameHook, NamesWithSpacesAndLeadingDashesReachTheProgramAsOneAbsolutePath) {
    const ScratchFolder scratch("frame-hook-test");
    fs::create_directories(scratch / "-hooks dir");
    fs::create_directories(scratch / "-pictures dir");
    const std::string seen = scratch / "seen";
    const std::string program = writeScript(
        scratch / "-hooks dir/-on frame",
        "{ echo \"$#\"; printf '%s\\n' \"$1\"; readlink /proc/$$/fd/0; } > '" + seen + "'");
    const fs::path before = fs::current_path();
    fs::current_path(scratch / "-pictures dir");
    for (const std::string& picture : {std::string("-x y.png"), std::string("-a b/../-x y.png")}) {
        fs::remove(seen);
        std::vector<std::string> log;
        FrameHook hook(program, [&](const std::string& line) { log.push_back(line); });
        hook.run(picture);
        EXPECT_TRUE(pollUntil(hook, [&] { return !hook.running(); }));
        EXPECT_TRUE(log.empty()) << log.front();
        const std::vector<std::string> noted = lines(seen);
        ASSERT_EQ(noted.size(), 3U) << picture;
        EXPECT_EQ(noted[0], "1");
        EXPECT_EQ(fs::path(noted[1]), fs::path(scratch / "-pictures dir") / picture);
        EXPECT_TRUE(noted[1].starts_with('/'));
        EXPECT_EQ(noted[2], "/dev/null");
    }
    fs::current_path(before);
}

}  // namespace
}  // namespace tarnview
