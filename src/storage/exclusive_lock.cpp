// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/exclusive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tarnview {

ExclusiveLock::ExclusiveLock(const std::string& path)
    : descriptor_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666)) {
    if (descriptor_ < 0) {
        throw std::runtime_error(path + ": cannot open the lock file (" + std::strerror(errno) +
                                 ")");
    }
    // flock, not fcntl locks: those belong to the process, so any close of the file by any
    // part of it would drop the lock, and a second lock in the same process would succeed.
    // FUSE file systems such as exFAT keep flock locks in the kernel, for the whole machine.
    while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        outcome_ = errno == EWOULDBLOCK ? Outcome::kTaken : Outcome::kNoLocks;
        return;
    }
}

ExclusiveLock::~ExclusiveLock() {
    ::close(descriptor_);
}

}  // namespace tarnview
