// SPDX-License-Identifier: GPL-3.0-or-later
// Ending a run cleanly on SIGINT, SIGTERM or SIGHUP. The handler only notes the signal; the
// program looks at the note between blocks, packets or events, finishes or undoes the write in
// progress, removes its temporary files and exits with 128 + the signal number, as a shell
// expects of an interrupted program. A hangup (the terminal or the session closed) is one more
// way of being asked to end, not a crash.
#pragma once

#include <stdexcept>

namespace tarnview {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP. System calls interrupted by them are
// resumed, so no read or write fails half-way because of the signal itself. A SIGHUP ignored
// when the program started (nohup) stays ignored.
void installInterruptionHandlers();

// True once any of them has arrived.
bool interruptionRequested();

// The signal that came first; 0 before any.
int interruptionSignal();

// 130 after SIGINT, 143 after SIGTERM, 129 after SIGHUP.
int interruptedExitStatus();

// "interrupted (SIGINT)", "interrupted (SIGTERM)" or "interrupted (SIGHUP)".
const char* interruptionText();

// Thrown where a loop notices the request; unwinding runs the destructors that remove
// temporary files, and the program's top level turns it into the exit status.
class Interrupted : public std::runtime_error {
  public:
    Interrupted() : std::runtime_error(interruptionText()) {}
};

// Throws Interrupted once a signal has arrived.
inline void throwIfInterrupted() {
    if (interruptionRequested()) {
        throw Interrupted();
    }
}

// For tests: forget an earlier signal.
void clearInterruption();

}  // namespace tarnview
