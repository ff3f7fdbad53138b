// SPDX-License-Identifier: GPL-3.0-or-later
// Which file of the picture folder a request's path names, opened: the only place a visitor's
// words become a file, so everything that could lead out of the folder stops here. The file is
// opened first and what was opened is checked, relative to the folder's own descriptor, with no
// link followed and nothing that could block: a name swapped for a link or a FIFO between a
// check and an open can neither lead out nor hold the server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnview {

enum class PathVerdict {
    kFile,       // file is open, a regular file inside the folder
    kFolder,     // a folder named without its slash: relative links on its page need one
    kNotFound,   // nothing there, not a regular file, or a hidden name (files being written)
    kForbidden,  // a path that tries to leave the folder, or a link
};

// An open descriptor, closed with the object.
class OpenFile {
  public:
    OpenFile() = default;
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    int get() const { return descriptor_; }
    int release();  // the caller closes it

  private:
    int descriptor_ = -1;
};

struct OpenedPicture {
    PathVerdict verdict = PathVerdict::kNotFound;
    OpenFile file;              // kFile
    std::uint64_t size = 0;     // kFile: bytes
    std::int64_t modified = 0;  // kFile: seconds since 1970, UTC
    std::string name;  // kFile: the file's own name, for its type; kFolder: to redirect to NAME/
};

// The picture folder, opened once, as the base of every request's path; -1 with errno set when
// it cannot be opened.
int openPictureFolder(const std::string& folder);

// path is the part of the request target after the folder's prefix, percent-encoded, query
// allowed ("/a/b.png?x"). A folder asked for with its slash gives its index.html.
OpenedPicture openPicture(int folder, std::string_view path);

}  // namespace tarnview
