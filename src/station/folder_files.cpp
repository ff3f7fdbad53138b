// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "gallery/frame_picture.h"
#include "storage/input_open.h"
#include "storage/temporary_file.h"

namespace tarnview {

// Reads and writes text files through POSIX calls, turning failures into exceptions whose text
// ends in the errno reason where there is one. Writing gathers text in memory, spills it to a
// temporary file beside the target, and renames that over the target only at commit; a writer
// destroyed earlier removes the temporary. Reading streams a list through a fixed buffer into the
// JSON parser, keeping disk errors apart from bad content. A list found bad can then be renamed
// out of the way.
std::string systemReason(int error) {
    return std::string("(") + std::strerror(error) + ")";
}

FileReader::FileReader(const std::string& path) : descriptor_(openOwnFile(path)) {}

FileReader::~FileReader() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// The stream buffer calls this once the bytes last read are used up. End of file and a failed read
// both look like eof to the parser, so error_ alone tells them apart: 0 for a true end, else the
// errno.
FileReader::int_type FileReader::underflow() {
    ssize_t count = 0;
    do {
        count = ::read(descriptor_, buffer_.data(), buffer_.size());
    } while (count < 0 && errno == EINTR);
    if (count <= 0) {
        error_ = count < 0 ? errno : 0;
        return traits_type::eof();
    }
    setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
    // The conversion goes through unsigned char, so a 0xFF byte is not mistaken for eof.
    return traits_type::to_int_type(buffer_[0]);
}

ReplacingFile::ReplacingFile(std::string path) : path_(std::move(path)) {
    std::string reason;
    if (!resolveOutputTarget(path_, target_, reason)) {
        throw std::runtime_error(path_ + ": " + reason);
    }
    descriptor_ = createTemporaryBeside(target_, temporary_, reason);
    if (descriptor_ < 0) {
        throw std::runtime_error(path_ + ": " + reason);
    }
    buffer_.reserve(kBufferBytes);
}

// A descriptor still open means commit() never got as far as closing it, so the temporary is
// dropped and the target stays as it was.
ReplacingFile::~ReplacingFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        discardTemporary(temporary_);
    }
}

void ReplacingFile::write(std::string_view text) {
    buffer_.append(text);
    // With 65,536 as the limit, two pieces of 40,000 bytes go out together at the second, as
    // 80,000.
    if (buffer_.size() >= kBufferBytes) {
        flush();
    }
}

void ReplacingFile::flush() {
    std::size_t written = 0;
    while (written < buffer_.size()) {
        const ssize_t count =
            ::write(descriptor_, buffer_.data() + written, buffer_.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A write may take only part of the buffer, hence the loop; one that takes nothing sets no
        // errno, so EIO stands in for it.
        if (count <= 0) {
            throw std::runtime_error(path_ + ": cannot write the file " +
                                     systemReason(count < 0 ? errno : EIO));
        }
        written += static_cast<std::size_t>(count);
    }
    buffer_.clear();
}

void ReplacingFile::commit() {
    flush();
    const int descriptor = descriptor_;
    // Cleared before closing, so that the destructor neither closes the number a second time nor
    // removes a file already moved into place.
    descriptor_ = -1;
    if (::close(descriptor) != 0) {
        // Saved first, since removing the temporary may change errno.
        const int error = errno;
        discardTemporary(temporary_);
        throw std::runtime_error(path_ + ": cannot write the file " + systemReason(error));
    }
    std::string reason;
    if (!moveIntoPlace(temporary_, target_, reason)) {
        throw std::runtime_error(path_ + ": " + reason);
    }
}

void writeTextFile(const std::string& path, const std::string& text) {
    ReplacingFile file(path);
    file.write(text);
    file.commit();
}

void makeFolder(const std::string& directory) {
    if (directory.empty()) {
        throw std::runtime_error("the picture folder has no name");
    }
    // EEXIST also comes back when a plain file has the name, so the type is checked below.
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        throw std::runtime_error(directory + ": cannot create the picture folder " +
                                 systemReason(errno));
    }
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        throw std::runtime_error(directory + ": cannot use the picture folder " +
                                 systemReason(errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        throw std::runtime_error(directory + ": is not a folder");
    }
    // Creating a file in a folder takes search permission as well as write permission.
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        throw std::runtime_error(directory + ": cannot write in the picture folder " +
                                 systemReason(errno));
    }
}

bool readListFile(const std::string& path, const std::function<void(GalleryEntry&&)>& take,
                  std::string& damage) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        throw std::runtime_error(path + ": cannot read the list of frames " + systemReason(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw std::runtime_error(path + ": is not a file");
    }
    // Exactly 1 GiB (1,073,741,824 bytes) still passes; one byte more is damage.
    if (static_cast<std::uintmax_t>(status.st_size) > kLargestList) {
        damage = "larger than any list of frames";
        return false;
    }
    FileReader file(path);
    if (!file.open()) {
        throw std::runtime_error(path + ": cannot read the list of frames " + systemReason(errno));
    }
    try {
        readFramesJson(file, take);
    } catch (const FramesJsonError& error) {
        // A failed read reaches the parser as a list cut short, so the reader is asked before the
        // list is blamed. Entries handed to `take` before the error are not taken back.
        if (file.error() != 0) {
            throw std::runtime_error(path + ": cannot read the list of frames " +
                                     systemReason(file.error()));
        }
        damage = error.what();
        return false;
    }
    return true;
}

std::string keepAside(const std::string& path, const std::string& reason) {
    const std::filesystem::path whole(path);
    const std::string stem = whole.filename().string() + ".damaged-" + compactUtc(WallClock::now());
    // Never replacing a file: an older damaged list is never lost.
    for (int suffix = 1; suffix <= 100; ++suffix) {
        std::string name = suffix == 1 ? stem : stem + "-" + std::to_string(suffix);
        if (renameUnlessTaken(path, (whole.parent_path() / name).string())) {
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    throw std::runtime_error(path + ": cannot read the list of earlier frames (" + reason +
                             ") and cannot keep it aside " + systemReason(errno));
}

}  // namespace tarnview
