/*
 * Lets an output take its name only once it is complete. resolveOutputTarget settles which file is
 * to be replaced, createTemporaryBeside opens a unique file in the same directory, and
 * moveIntoPlace renames it over the target after the caller has written it. The later steps need
 * the resolved path, because a rename onto a symbolic link would replace the link itself.
 */
#include "input/files/temporary_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tarnview {

namespace {

// The mask can be read only by setting it, so it is swapped for 0 and put back. A mask of 022
// gives 0644, where mkstemp alone would leave 0600.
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

constexpr const char* kPartialSuffix = ".partial-XXXXXX";

// The longest name the directory takes; 255 on the file systems in use.
std::size_t nameLimit(const std::filesystem::path& directory) {
    // pathconf gives -1 both on an error and for no fixed limit.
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
        // A link to nothing gives ENOENT and is accepted; otherwise status now describes the file
        // behind the link, which the type check below relies on.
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

int createTemporaryBeside(const std::string& target, std::string& temporaryPath,
                          std::string& reason) {
    const std::filesystem::path path(target);
    const std::filesystem::path directory =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Built by appending: GCC 12 warns falsely about "." + std::string at -O3.
    std::string kept = path.filename().string();
    // With a limit of 255, the leading dot and the 15 characters of the suffix leave 239 bytes for
    // the target's name.
    const std::size_t room = nameLimit(directory) - 1 - std::string(kPartialSuffix).size();
    if (kept.size() > room) {
        kept.resize(room);
        // Not ending inside a UTF-8 sequence keeps the kept printable.
        while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0U) == 0x80U) {
            kept.pop_back();
        }
        // The loop has dropped the continuation bytes; this drops their lead byte. A cut name
        // ending in C3 A9 loses both.
        if (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0x80U) != 0) {
            kept.pop_back();
        }
    }
    // The target out.png gives the pattern .out.png.partial-XXXXXX.
    std::string leaf(1, '.');
    leaf.append(kept).append(kPartialSuffix);
    const std::string pattern = (directory / leaf).string();
    // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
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
    if (std::rename(temporaryPath.c_str(), target.c_str()) != 0) {
        // The reason is built before the unlink, which could change errno.
        reason =
            std::string("cannot move the finished file into place (") + std::strerror(errno) + ")";
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

}  // namespace tarnview
