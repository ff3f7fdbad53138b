// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"

namespace tarnview::cli {

namespace {

// Guards and checks the program's standard output. guardStandardDescriptors must run before other
// files are opened; it sets this flag, which requireStandardOutput reads later. Lines are
// buffered, so finishStandardOutput has to follow the last one to reveal late failures.
bool outputClosed = false;

[[noreturn]] void failWrite(int error) {
    throw CommandError(std::string("standard output: write failed (") + std::strerror(error) + ")");
}

}  // namespace

void guardStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) {
            continue;
        }
        if (fd == STDOUT_FILENO) {
            outputClosed = true;
        }
        // open returns the lowest free number, which is normally fd itself since lower ones are
        // already filled; otherwise the descriptor is moved there.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void requireStandardOutput(const char* option) {
    if (outputClosed) {
        throw CommandError(std::string(option) + ": standard output is closed");
    }
}

void writeOutputLine(std::string_view line) {
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() ||
        std::fputc('\n', stdout) == EOF) {
        failWrite(errno);
    }
}

void finishStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // The stream's error mark may stem from an earlier write, leaving errno at 0, so EIO
        // stands in as the reason.
        failWrite(errno == 0 ? EIO : errno);
    }
}

}  // namespace tarnview::cli
