// SPDX-License-Identifier: GPL-3.0-or-later
// An open file, or one byte range of it, as Beast's file body reads it: the picture folder's
// files are opened and checked first (openPicture), so the body takes the descriptor, never a
// name, and a range is served without copying.
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/file_base.hpp>
#include <cstddef>
#include <cstdint>

namespace tarnview {

class FileWindow {
  public:
    FileWindow() = default;
    // Takes the descriptor; the window is `length` bytes from `first`.
    FileWindow(int descriptor, std::uint64_t first, std::uint64_t length)
        : descriptor_(descriptor), first_(first), length_(length) {}
    FileWindow(FileWindow&& other) noexcept;
    FileWindow& operator=(FileWindow&& other) noexcept;
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;
    ~FileWindow();

    // Beast's File: reading from the window only; opening by name and writing are refused.
    bool is_open() const { return descriptor_ >= 0; }
    void close(boost::beast::error_code& error);
    void open(const char* path, boost::beast::file_mode mode, boost::beast::error_code& error);
    std::uint64_t size(boost::beast::error_code& error) const;
    std::uint64_t pos(boost::beast::error_code& error) const;
    void seek(std::uint64_t offset, boost::beast::error_code& error);
    std::size_t read(void* buffer, std::size_t count, boost::beast::error_code& error);
    std::size_t write(const void* buffer, std::size_t count, boost::beast::error_code& error);

  private:
    int descriptor_ = -1;
    std::uint64_t first_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t at_ = 0;  // within the window
};

}  // namespace tarnview
