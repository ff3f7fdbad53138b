// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tarnview {

namespace {

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666U & ~static_cast<unsigned>(mask));
}

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    return "not a regular file";
}

// The longest name the directory takes; 255 on the file systems in use.
std::size_t nameLimit(const std::filesystem::path& directory) {
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

}  // namespace

bool resolveOutputTarget(const std::string& target, std::string& resolved, std::string& reason) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            resolved = target;
            return true;
        }
        reason = std::string("cannot use this name (") + std::strerror(errno) + ")";
        return false;
    }
    resolved = target;
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        if (::stat(target.c_str(), &status) != 0 && errno != ENOENT) {
            reason = std::string("cannot follow the link (") + std::strerror(errno) + ")";
            return false;
        }
        // The file behind the link is replaced, so the link keeps pointing at the new one.
        const std::filesystem::path real = std::filesystem::weakly_canonical(target, error);
        if (error) {
            reason = "cannot follow the link (" + error.message() + ")";
            return false;
        }
        resolved = real.string();
        if (::lstat(resolved.c_str(), &status) != 0) {
            return true;  // a link to a file yet to be made
        }
    }
    if (!S_ISREG(status.st_mode)) {
        reason = std::string("is ") + kindOf(status.st_mode) +
                 "; only a regular file is replaced by an output";
        return false;
    }
    return true;
}

namespace {

// .<name>.partial-<tail> in the target's directory, <name> cut to fit the length limit.
std::string partialName(const std::string& target, const char* tail) {
    const std::filesystem::path path(target);
    const std::filesystem::path directory =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Built by appending: GCC 12 warns falsely about "." + std::string at -O3.
    std::string kept = path.filename().string();
    const std::size_t room =
        nameLimit(directory) - 1 - std::string(".partial-").size() - std::strlen(tail);
    if (kept.size() > room) {
        kept.resize(room);
        // Not ending inside a UTF-8 sequence keeps the name printable.
        while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0U) == 0x80U) {
            kept.pop_back();
        }
        if (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0x80U) != 0) {
            kept.pop_back();
        }
    }
    std::string leaf(1, '.');
    leaf.append(kept).append(".partial-").append(tail);
    return (directory / leaf).string();
}

// A file without a name is reached through this link to its descriptor.
constexpr std::string_view kUnnamedPrefix = "/proc/self/fd/";

bool isUnnamed(const std::string& temporaryPath) {
    return temporaryPath.rfind(kUnnamedPrefix, 0) == 0;
}

int unnamedDescriptor(const std::string& temporaryPath) {
    return std::atoi(temporaryPath.c_str() + kUnnamedPrefix.size());
}

// Gives the unnamed file the target's name, replacing what is there in one step.
bool nameUnnamed(const std::string& temporaryPath, const std::string& target) {
    if (::linkat(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    // Linking cannot replace a file: a hidden name for a moment, then a rename, which can.
    static int attempt = 0;
    for (int tries = 0; tries < 100; ++tries) {
        const std::string tail = std::to_string(::getpid()) + "-" + std::to_string(++attempt);
        const std::string hidden = partialName(target, tail.c_str());
        if (::linkat(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, hidden.c_str(),
                     AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return false;
        }
        if (std::rename(hidden.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::unlink(hidden.c_str());
            errno = error;
            return false;
        }
        return true;
    }
    return false;
}

std::string parentOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// An exclusive lock on a folder for the moment of a check and a rename: flock on the folder
// itself, so no file is added to it, and a program that dies lets go of it with its
// descriptors. Where the file system has no locks the moment goes unguarded, as it would
// without this class.
class FolderLock {
  public:
    explicit FolderLock(const std::string& directory)
        : descriptor_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (descriptor_ < 0) {
            return;
        }
        while (::flock(descriptor_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                locked_ = errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS;
                return;
            }
        }
        locked_ = true;
    }
    ~FolderLock() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool ready() const { return locked_; }

  private:
    int descriptor_;
    bool locked_ = false;
};

}  // namespace

int createTemporaryBeside(const std::string& target, std::string& temporaryPath,
                          std::string& reason) {
    const std::filesystem::path path(target);
    const std::filesystem::path directory =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Without a name nothing can be left behind, even by a program killed outright: the file
    // system frees the file with its last descriptor. A duplicate stays open for the naming.
    if (::access("/proc/self/fd", X_OK) == 0) {
        const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (unnamed >= 0) {
            const int kept = ::fcntl(unnamed, F_DUPFD_CLOEXEC, 3);
            if (kept >= 0) {
                temporaryPath = std::string(kUnnamedPrefix) + std::to_string(kept);
                return unnamed;
            }
            ::close(unnamed);
        }
    }
    // File systems without unnamed files get a hidden name.
    const std::string pattern = partialName(target, "XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkstemp(name.data());
    if (descriptor < 0) {
        reason =
            "cannot create a file in " + directory.string() + " (" + std::strerror(errno) + ")";
        return -1;
    }
    ::fchmod(descriptor, newFileMode());
    temporaryPath = name.data();
    return descriptor;
}

bool moveIntoPlace(const std::string& temporaryPath, const std::string& target,
                   std::string& reason) {
    // The name was checked when the output began, maybe minutes ago; a FIFO, a device or a
    // folder put there since must not be replaced either. (A link is replaced as a name, which
    // writes nothing through it.)
    struct stat status {};
    if (::lstat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISLNK(status.st_mode)) {
        reason = std::string("is ") + kindOf(status.st_mode) +
                 " now; only a regular file is replaced by an output";
        discardTemporary(temporaryPath);
        return false;
    }
    const bool moved = isUnnamed(temporaryPath)
                           ? nameUnnamed(temporaryPath, target)
                           : std::rename(temporaryPath.c_str(), target.c_str()) == 0;
    if (!moved) {
        reason =
            std::string("cannot move the finished file into place (") + std::strerror(errno) + ")";
        discardTemporary(temporaryPath);
        return false;
    }
    if (isUnnamed(temporaryPath)) {
        ::close(unnamedDescriptor(temporaryPath));
    }
    return true;
}

bool moveIntoPlaceUnlessTaken(const std::string& temporaryPath, const std::string& target,
                              bool& taken, std::string& reason) {
    taken = false;
    // A hard link never replaces a file, so the check and the naming are one step.
    const bool moved = isUnnamed(temporaryPath)
                           ? ::linkat(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, target.c_str(),
                                      AT_SYMLINK_FOLLOW) == 0
                           : renameUnlessTaken(temporaryPath, target);
    if (!moved) {
        if (errno == EEXIST) {
            taken = true;
            return false;
        }
        reason =
            std::string("cannot move the finished file into place (") + std::strerror(errno) + ")";
        discardTemporary(temporaryPath);
        return false;
    }
    if (isUnnamed(temporaryPath)) {
        ::close(unnamedDescriptor(temporaryPath));
    }
    return true;
}

bool renameUnlessTaken(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;
    }
    const FolderLock lock(parentOf(to));
    if (!lock.ready()) {
        return false;
    }
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) {
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

int removeLeftTemporaries(const std::string& directory,
                          const std::function<bool(std::string_view)>& isOurs) {
    DIR* folder = ::opendir(directory.c_str());
    if (folder == nullptr) {
        return 0;
    }
    constexpr std::string_view kMark = ".partial-";
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        const std::size_t mark = name.rfind(kMark);
        if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos ||
            !isOurs(name.substr(1, mark - 1))) {
            continue;
        }
        const std::string path = (std::filesystem::path(directory) / name).string();
        removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
    }
    ::closedir(folder);
    return removed;
}

void discardTemporary(const std::string& temporaryPath) {
    if (temporaryPath.empty()) {
        return;
    }
    if (isUnnamed(temporaryPath)) {
        ::close(unnamedDescriptor(temporaryPath));
    } else {
        ::unlink(temporaryPath.c_str());
    }
}

}  // namespace tarnview
