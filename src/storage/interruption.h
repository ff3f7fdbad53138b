// Ending a run cleanly on SIGINT or SIGTERM. The handler only notes the signal; the program
// looks at the note between blocks, packets or events, finishes or undoes the write in
// progress, removes its temporary files and exits with 128 + the signal number, as a shell
// expects of an interrupted program.
#pragma once

#include <stdexcept>

namespace tarnview {

// Installs the handlers for SIGINT and SIGTERM. System calls interrupted by them are resumed,
// so no read or write fails half-way because of the signal itself.
void installInterruptionHandlers();

// True once either signal has arrived.
bool interruptionRequested();

// SIGINT or SIGTERM, whichever came first; 0 before either.
int interruptionSignal();

// 130 after SIGINT, 143 after SIGTERM.
int interruptedExitStatus();

// "interrupted (SIGINT)" or "interrupted (SIGTERM)".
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
