// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/library_noise.h"

#include <fcntl.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstdio>
#include <string>

namespace tarnview {

// Points standard error at an unnamed temporary file for the object's lifetime, then puts it back
// and replays the captured text to the log line by line. If a step of the swap fails, saved_ stays
// or becomes -1, which tells the destructor there is nothing to restore or replay.
LibraryNoise::LibraryNoise() {
    std::fflush(stderr);
    // Nowhere to put it: the libraries may speak as they would have.
    captured_ = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // The copy gets a descriptor of 3 or above, so it cannot land on a standard stream that
    // happens to be closed.
    saved_ = captured_ < 0 ? -1 : ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || ::dup2(captured_, STDERR_FILENO) < 0) {
        if (saved_ >= 0) {
            ::close(saved_);
            saved_ = -1;
        }
    }
}

LibraryNoise::~LibraryNoise() {
    if (saved_ < 0) {
        if (captured_ >= 0) {
            ::close(captured_);
        }
        return;
    }
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        // Reads from an explicit offset, since the captured writes left the file's own position at
        // their end.
        const ssize_t got = ::pread(captured_, buffer, sizeof buffer, at);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    ::close(captured_);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) {
            qDebug("%s", line.c_str());
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

}  // namespace tarnview
