// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/whole_file_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "storage/temporary_file.h"

namespace tarnview {

// Writes bytes to a temporary file beside the target and gives it the target's name only in
// commit, so a half-written file never shows under that name. The state lies in descriptor_: it is
// non-negative while the temporary file is open and owned here, and -1 once fail or commit has
// closed it, which keeps the destructor from closing or discarding again. Call write as often as
// needed, then commit once. Errors name the path the caller gave, not the resolved target.
WholeFileWriter::WholeFileWriter(const std::string& path) : path_(path) {
    std::string reason;
    if (!resolveOutputTarget(path, targetPath_, reason)) {
        throw WholeFileError(path + ": " + reason);
    }
    descriptor_ = createTemporaryBeside(targetPath_, temporaryPath_, reason);
    if (descriptor_ < 0) {
        throw WholeFileError(path + ": " + reason);
    }
}

WholeFileWriter::~WholeFileWriter() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        discardTemporary(temporaryPath_);
    }
}

void WholeFileWriter::fail(const std::string& reason) {
    ::close(descriptor_);
    descriptor_ = -1;
    discardTemporary(temporaryPath_);
    throw WholeFileError(path_ + ": " + reason);
}

void WholeFileWriter::write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(std::string("write failed (") + std::strerror(errno) + ")");
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void WholeFileWriter::commit() {
    // EINVAL means the descriptor does not support syncing, which does not make the data bad.
    if (::fsync(descriptor_) != 0 && errno != EINVAL) {
        fail(std::string("write failed (") + std::strerror(errno) + ")");
    }
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) {
        const int error = errno;
        discardTemporary(temporaryPath_);
        throw WholeFileError(path_ + ": write failed (" + std::strerror(error) + ")");
    }
    std::string reason;
    if (!moveIntoPlace(temporaryPath_, targetPath_, reason)) {
        throw WholeFileError(path_ + ": " + reason);
    }
}

}  // namespace tarnview
