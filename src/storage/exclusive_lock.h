// SPDX-License-Identifier: GPL-3.0-or-later
// A lock on a file that one program at a time holds, to claim a folder for as long as it runs.
#pragma once

#include <string>

namespace tarnview {

class ExclusiveLock {
  public:
    enum class Outcome {
        kHeld,
        kTaken,    // another program holds it
        kNoLocks,  // the file system keeps no locks: nothing is claimed
    };

    // Opens `path`, made empty when missing, and tries to lock it without waiting. Throws
    // std::runtime_error naming the file when it cannot be opened. The lock goes with the
    // object, or with the program however it ends; programs it starts do not inherit it.
    explicit ExclusiveLock(const std::string& path);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    Outcome outcome() const { return outcome_; }

  private:
    int descriptor_;
    Outcome outcome_ = Outcome::kHeld;
};

}  // namespace tarnview
