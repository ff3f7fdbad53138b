// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/file_window.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace tarnview {

namespace {

// Serves a byte range of an owned descriptor through the file interface Beast expects. The
// position counts from the window's start and never passes its length: seek refuses an offset
// beyond the end, and read takes no more than what is left. Reads name their place in the file
// outright, so the descriptor's own offset is neither used nor moved. A descriptor of -1 marks a
// window that holds nothing.
boost::beast::error_code systemError(int number) {
    return {number, boost::system::generic_category()};
}

}  // namespace

FileWindow::FileWindow(FileWindow&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      first_(other.first_),
      length_(other.length_),
      at_(other.at_) {}

FileWindow& FileWindow::operator=(FileWindow&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        first_ = other.first_;
        length_ = other.length_;
        at_ = other.at_;
    }
    return *this;
}

FileWindow::~FileWindow() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void FileWindow::close(boost::beast::error_code& error) {
    error = {};
    // The descriptor is forgotten before the result is known, so the destructor cannot close the
    // same number again after a failure.
    if (descriptor_ >= 0 && ::close(std::exchange(descriptor_, -1)) != 0) {
        error = systemError(errno);
    }
}

void FileWindow::open(const char*, boost::beast::file_mode, boost::beast::error_code& error) {
    error = systemError(EPERM);
}

std::uint64_t FileWindow::size(boost::beast::error_code& error) const {
    error = {};
    return length_;
}

std::uint64_t FileWindow::pos(boost::beast::error_code& error) const {
    error = {};
    return at_;
}

void FileWindow::seek(std::uint64_t offset, boost::beast::error_code& error) {
    error = offset <= length_ ? boost::beast::error_code{} : systemError(EINVAL);
    if (!error) {
        at_ = offset;
    }
}

std::size_t FileWindow::read(void* buffer, std::size_t count, boost::beast::error_code& error) {
    error = {};
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - at_));
    // Leaving here at the window's end gives a zero from pread one meaning below: the file is
    // shorter than the window.
    if (wanted == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t got = ::pread(descriptor_, buffer, wanted, static_cast<off_t>(first_ + at_));
        if (got >= 0) {
            at_ += static_cast<std::uint64_t>(got);
            // A file cut short since it was opened ends the response early, as an error.
            if (got == 0) {
                error = systemError(EIO);
            }
            return static_cast<std::size_t>(got);
        }
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (errno != EINTR) {
            error = systemError(errno);
            return 0;
        }
    }
}

std::size_t FileWindow::write(const void*, std::size_t, boost::beast::error_code& error) {
    error = systemError(EBADF);
    return 0;
}

}  // namespace tarnview
