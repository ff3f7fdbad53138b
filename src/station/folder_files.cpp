#include "station/folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <streambuf>

#include "gallery/frame_picture.h"
#include "storage/temporary_file.h"

namespace tarnview {

namespace {

// A file read through a small buffer, remembering a read that failed: a disk error is not
// damage to the list, and must not set the list aside.
class FileReader : public std::streambuf {
  public:
    explicit FileReader(const std::string& path)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileReader() override {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool open() const { return descriptor_ >= 0; }
    int error() const { return error_; }

  protected:
    int_type underflow() override {
        ssize_t count = 0;
        do {
            count = ::read(descriptor_, buffer_.data(), buffer_.size());
        } while (count < 0 && errno == EINTR);
        if (count <= 0) {
            error_ = count < 0 ? errno : 0;
            return traits_type::eof();
        }
        setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
        return traits_type::to_int_type(buffer_[0]);
    }

  private:
    int descriptor_;
    int error_ = 0;
    std::array<char, 1U << 16U> buffer_{};
};

}  // namespace

std::string systemReason(int error) {
    return std::string("(") + std::strerror(error) + ")";
}

void writeTextFile(const std::string& path, const std::string& text) {
    std::string target;
    std::string reason;
    if (!resolveOutputTarget(path, target, reason)) {
        throw std::runtime_error(path + ": " + reason);
    }
    std::string temporary;
    const int descriptor = createTemporaryBeside(target, temporary, reason);
    if (descriptor < 0) {
        throw std::runtime_error(path + ": " + reason);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            ::close(descriptor);
            discardTemporary(temporary);
            throw std::runtime_error(path + ": cannot write the file " + systemReason(error));
        }
        written += static_cast<std::size_t>(count);
    }
    if (::close(descriptor) != 0) {
        const int error = errno;
        discardTemporary(temporary);
        throw std::runtime_error(path + ": cannot write the file " + systemReason(error));
    }
    if (!moveIntoPlace(temporary, target, reason)) {
        throw std::runtime_error(path + ": " + reason);
    }
}

void makeFolder(const std::string& directory) {
    if (directory.empty()) {
        throw std::runtime_error("the picture folder has no name");
    }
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
        const std::string name = suffix == 1 ? stem : stem + "-" + std::to_string(suffix);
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
