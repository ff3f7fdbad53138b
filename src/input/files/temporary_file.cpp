#include "input/files/temporary_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tarnview {

namespace {

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666U & ~static_cast<unsigned>(mask));
}

}  // namespace

int createTemporaryBeside(const std::string& target, std::string& temporaryPath,
                          std::string& reason) {
    const std::filesystem::path path(target);
    const std::filesystem::path directory =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // Built by appending: GCC 12 warns falsely about "." + std::string at -O3.
    std::string leaf(1, '.');
    leaf.append(path.filename().string()).append(".partial-XXXXXX");
    const std::string pattern = (directory / leaf).string();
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
        reason =
            std::string("cannot move the finished file into place (") + std::strerror(errno) + ")";
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

}  // namespace tarnview
