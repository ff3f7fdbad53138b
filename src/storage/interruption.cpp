// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/interruption.h"

#include <csignal>

namespace tarnview {

namespace {

// The first signal wins; a second one of any kind changes nothing.
volatile std::sig_atomic_t caught = 0;

// Can run between any two instructions of the program, so it only touches a sig_atomic_t.
extern "C" void noteSignal(int signal) {
    if (caught == 0) {
        caught = signal;
    }
}

}  // namespace

void installInterruptionHandlers() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction hangup {};
    // A null new action only reads the present one, so an ignored SIGHUP is seen before anything
    // replaces it.
    sigaction(SIGHUP, nullptr, &hangup);
    if (hangup.sa_handler != SIG_IGN) {
        sigaction(SIGHUP, &action, nullptr);
    }
}

bool interruptionRequested() {
    return caught != 0;
}

int interruptionSignal() {
    return caught;
}

int interruptedExitStatus() {
    // Before any signal this gives 128 + 2 = 130, as after SIGINT; interruptionText falls back the
    // same way.
    return 128 + (caught == 0 ? SIGINT : static_cast<int>(caught));
}

const char* interruptionText() {
    switch (caught) {
        case SIGTERM:
            return "interrupted (SIGTERM)";
        case SIGHUP:
            return "interrupted (SIGHUP)";
        default:
            return "interrupted (SIGINT)";
    }
}

void clearInterruption() {
    // The handlers stay installed, so the next signal is noted as a first one.
    caught = 0;
}

}  // namespace tarnview
