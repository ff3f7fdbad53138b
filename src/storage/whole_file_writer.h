// SPDX-License-Identifier: GPL-3.0-or-later
// A file of bytes that appears under its name only when complete.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

namespace tarnview {

class WholeFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class WholeFileWriter {
  public:
    // Throws WholeFileError ("PATH: reason") when the name may not be written (see
    // resolveOutputTarget) or no file can be made beside it.
    explicit WholeFileWriter(const std::string& path);
    ~WholeFileWriter();  // discards the file unless committed
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    void write(std::span<const std::byte> bytes);  // throws WholeFileError
    void commit();                                 // throws WholeFileError

  private:
    [[noreturn]] void fail(const std::string& reason);

    std::string path_;
    std::string targetPath_;
    std::string temporaryPath_;
    int descriptor_ = -1;
};

}  // namespace tarnview
