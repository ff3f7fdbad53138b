// SPDX-License-Identifier: GPL-3.0-or-later
// The station's on-frame program: run for each new picture, without a shell and never more
// than one at a time, so a slow or broken program can neither pile up processes nor stop
// reception. Each run has a process group of its own, and the run is over only when the whole
// group is: what the program leaves running in it is ended as soon as the program itself ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace tarnview {

class FrameHook {
  public:
    using Clock = std::chrono::steady_clock;

    // Runs `program` (a path, or a name looked up in PATH) without a shell. `log` gets one line
    // per event worth telling (a failed start, a non-zero exit, a signal, a skipped picture,
    // a run killed for hanging, processes left behind), naming the program and the picture.
    FrameHook(std::string program, std::function<void(const std::string&)> log);
    // Ends a run still going, the processes it left behind included (SIGTERM to its process
    // group, then SIGKILL after the grace period), and reaps it. Logs nothing: the owner's log
    // may already be gone.
    ~FrameHook();
    FrameHook(const FrameHook&) = delete;
    FrameHook& operator=(const FrameHook&) = delete;

    // Starts the program with `picturePath` as its one argument, made absolute so that a name
    // starting with '-' is never read as an option, standard input from /dev/null and no other
    // descriptor of ours but standard output and error. While the
    // previous run is still going this picture is skipped (logged), so runs never pile up.
    // Never blocks.
    void run(const std::string& picturePath);

    // Reaps a finished program and logs its failure; ends what it left running in its process
    // group (SIGTERM at once, SIGKILL once the grace period is over), and a run that has taken
    // longer than the hang limit the same way. Called regularly by the owner (e.g. every
    // block); never blocks.
    void poll();

    // Default 60 s.
    void setHangLimit(std::chrono::milliseconds limit) { hangLimit_ = limit; }
    // Between SIGTERM and SIGKILL; default 2 s.
    void setGracePeriod(std::chrono::milliseconds grace) { grace_ = grace; }

    // The program or anything it left in its process group is still running.
    bool running() const { return group_ > 0; }

  private:
    void reaped(int status);
    void startEnding(Clock::time_point now);
    bool groupLeft() const;

    std::string program_;
    std::function<void(const std::string&)> log_;
    std::chrono::milliseconds hangLimit_{60'000};
    std::chrono::milliseconds grace_{2'000};

    // The run in progress: its process group (the program's id, as its leader), the program
    // until it is reaped, its picture, when it started and when it was told to end.
    pid_t group_ = -1;
    pid_t child_ = -1;
    std::string picture_;
    Clock::time_point started_{};
    bool ending_ = false;
    bool killed_ = false;
    Clock::time_point endingSince_{};
};

}  // namespace tarnview
