// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/input_open.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "storage/interruption.h"

namespace tarnview {

namespace {

// How often a waiting FIFO looks for a signal; poll itself also returns at one.
constexpr int kWaitStepMs = 100;

}  // namespace

int openInput(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode)) {
        // Without a writer the FIFO reports nothing at all; a writer that comes reports data,
        // or a hang-up when it leaves without writing.
        pollfd waiting{descriptor, POLLIN, 0};
        while (::poll(&waiting, 1, kWaitStepMs) <= 0 || waiting.revents == 0) {
            if (interruptionRequested()) {
                ::close(descriptor);
                throw Interrupted();
            }
            waiting.revents = 0;
        }
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

int openOwnFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return -1;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        errno = EINVAL;
        return -1;
    }
    return descriptor;
}

}  // namespace tarnview
