// SPDX-License-Identifier: GPL-3.0-or-later
// Which file of the picture folder a request's path names, if any: the only place a visitor's
// words become a file name, so everything that could lead out of the folder stops here.
#pragma once

#include <filesystem>
#include <string_view>

namespace tarnview {

enum class PathVerdict {
    kFile,       // file is a regular file inside the folder
    kNotFound,   // nothing there, or a hidden name (the folder's files being written)
    kForbidden,  // a path that tries to leave the folder, or a link that does
};

struct ResolvedPath {
    PathVerdict verdict = PathVerdict::kNotFound;
    std::filesystem::path file;  // with kFile: the real path, links resolved
};

// folder must be the folder's real path (std::filesystem::canonical). path is the part of the
// request target after the folder's prefix, percent-encoded, query allowed ("/a/b.png?x").
// A folder gives its index.html. The file is checked where its links really lead, so a link
// that is replaced between this check and the opening can still lead out; the folder is the
// station's own, written only by it.
ResolvedPath resolvePicturePath(const std::filesystem::path& folder, std::string_view path);

}  // namespace tarnview
