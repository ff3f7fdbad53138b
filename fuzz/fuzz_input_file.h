// SPDX-License-Identifier: GPL-3.0-or-later
// The readers under test take a file name, so each fuzz input is written to one scratch file
// per process and read back from there.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarnview::fuzz {

class FuzzInputFile {
  public:
    // `suffix` matters to readers that pick a format by the file name.
    explicit FuzzInputFile(const char* suffix) {
        const char* directory = std::getenv("TMPDIR");
        path_ = std::string(directory != nullptr ? directory : "/tmp") + "/tarnview-fuzz-" +
                std::to_string(::getpid()) + suffix;
    }
    ~FuzzInputFile() { ::unlink(path_.c_str()); }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    // Replaces the file's contents; aborts when the scratch file cannot be written, because
    // every later input would then test the missing-file path only.
    const std::string& write(const std::uint8_t* data, std::size_t size) {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
            std::perror(path_.c_str());
            std::abort();
        }
        return path_;
    }

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace tarnview::fuzz
