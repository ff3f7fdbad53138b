// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/picture_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

namespace tarnview {

namespace {

std::optional<int> hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

// Decoded once: "%252e" stays the three characters "%2e", a name no file of ours has.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the percent sign: "%2" has i + 2 equal to its size and is
        // refused, "%2e" just fits.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const std::optional<int> high = hexDigit(text[i + 1]);
        const std::optional<int> low = hexDigit(text[i + 2]);
        if (!high || !low) {
            return std::nullopt;
        }
        // For "%2e" this is 2 * 16 + 14 = 46, a dot. The loop's own step then passes the last of
        // the three characters.
        out += static_cast<char>(*high * 16 + *low);
        i += 2;
    }
    return out;
}

// The file member stays at -1, so an answer built here carries no open descriptor.
OpenedPicture verdict(PathVerdict what) {
    OpenedPicture opened;
    opened.verdict = what;
    return opened;
}

// Opens one name inside `folder` without following a link or waiting on a FIFO or device; a
// name that is not a folder or a regular file is not opened at all.
OpenedPicture openName(int folder, const std::string& name) {
    // The type is looked up before opening because merely opening a device can have effects of its
    // own.
    struct stat before {};
    if (::fstatat(folder, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        return verdict(PathVerdict::kNotFound);
    }
    if (S_ISLNK(before.st_mode)) {
        return verdict(PathVerdict::kForbidden);
    }
    if (!S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode)) {
        return verdict(PathVerdict::kNotFound);
    }
    // If the name became a link after the check above, O_NOFOLLOW makes the open fail with ELOOP;
    // if it became a FIFO, O_NONBLOCK lets the open return at once and the fstat below turns it
    // away.
    OpenFile file(
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return verdict(errno == ELOOP ? PathVerdict::kForbidden : PathVerdict::kNotFound);
    }
    // What was opened decides, not what was looked at: the name may have changed in between.
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0 ||
        (!S_ISREG(opened.st_mode) && !S_ISDIR(opened.st_mode))) {
        return verdict(PathVerdict::kNotFound);
    }
    OpenedPicture result;
    result.verdict = S_ISDIR(opened.st_mode) ? PathVerdict::kFolder : PathVerdict::kFile;
    // A folder's descriptor is handed over too, since openPicture needs it as the base for the
    // next name.
    result.file = std::move(file);
    result.size = static_cast<std::uint64_t>(opened.st_size);
    result.modified = opened.st_mtim.tv_sec;
    return result;
}

}  // namespace

// The source is left at -1, so the descriptor is closed by one owner only.
OpenFile::OpenFile(OpenFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

int OpenFile::release() {
    return std::exchange(descriptor_, -1);
}

int openPictureFolder(const std::string& folder) {
    // O_PATH gives a descriptor that serves as a base for openat and fstatat but cannot be read. A
    // link is followed here, so the picture folder itself may be one.
    return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Works in two passes: the whole path is decoded, split and judged first, then the names are
// opened one by one, each relative to the folder before it. The caller keeps ownership of
// `folder`.
OpenedPicture openPicture(int folder, std::string_view path) {
    // The query is cut before decoding, so an encoded "%3F" stays part of the name.
    path = path.substr(0, path.find_first_of("?#"));
    const std::optional<std::string> decoded = percentDecoded(path);
    // A NUL would end the name early at c_str(), and "latest.png%00.html" would open latest.png.
    if (!decoded || decoded->find('\0') != std::string::npos ||
        decoded->find('\\') != std::string::npos) {
        return verdict(PathVerdict::kForbidden);
    }
    std::vector<std::string> names;
    // Splitting comes after decoding, so "%2F" separates names just as a plain slash does.
    std::string_view rest = *decoded;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (name.empty()) {
            continue;
        }
        // This must come before the hidden-name test, which would otherwise answer ".." with not
        // found. Even a ".." that would stay inside the folder is refused.
        if (name == "." || name == "..") {
            return verdict(PathVerdict::kForbidden);
        }
        if (name.front() == '.') {
            return verdict(PathVerdict::kNotFound);
        }
        names.emplace_back(name);
    }
    // An empty path counts as the folder with its slash. So a path without names always has
    // withSlash set, and names.back() below has an element to return.
    const bool withSlash = decoded->empty() || decoded->back() == '/';
    OpenedPicture current;
    current.verdict = PathVerdict::kFolder;
    int at = folder;
    for (const std::string& name : names) {
        if (current.verdict != PathVerdict::kFolder) {
            return verdict(PathVerdict::kNotFound);  // a file named as if it were a folder
        }
        OpenedPicture next = openName(at, name);
        if (next.verdict != PathVerdict::kFile && next.verdict != PathVerdict::kFolder) {
            return next;
        }
        next.name = name;
        // The move closes the parent folder's descriptor, which is no longer needed once the next
        // name is open; `at` must then be taken anew from current.
        current = std::move(next);
        at = current.file.get();
    }
    if (current.verdict == PathVerdict::kFile) {
        return current;
    }
    if (!withSlash) {
        // A fresh answer is built so that the folder's descriptor is closed here. The last name
        // alone is enough, because the redirect is relative: "/a/b" leads to "b/".
        OpenedPicture redirect = verdict(PathVerdict::kFolder);
        redirect.name = names.back();
        return redirect;
    }
    // Going through openName puts the index under the same rules, so an index.html that is a link
    // is forbidden.
    OpenedPicture index = openName(at, "index.html");
    // Passed on as kFolder, a folder called index.html would be taken for a redirect.
    if (index.verdict == PathVerdict::kFolder) {
        return verdict(PathVerdict::kNotFound);
    }
    index.name = "index.html";
    return index;
}

}  // namespace tarnview
