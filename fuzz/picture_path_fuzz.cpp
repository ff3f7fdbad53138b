// SPDX-License-Identifier: GPL-3.0-or-later
// Any request path as a visitor of the live view sends it, against a picture folder that holds
// pictures, a day's folder, a hidden file and links that lead out of it: whatever the path, a
// file opened is a regular file and never the secret outside the folder.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "live/picture_path.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path root;          // holds the picture folder and the secret beside it
    fs::path folder;        // the picture folder's real path
    fs::path outside;       // a file beside the folder
    struct stat secret {};  // what it is on disk, whatever name reaches it

    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tarnview-path-fuzz-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data()));
        folder = root / "pictures";
        outside = root / "secret.txt";
        fs::create_directories(folder / "2026-12-18");
        for (const fs::path& file :
             {folder / "index.html", folder / "latest.png", folder / "2026-12-18" / "index.html",
              folder / ".tarnview-station.lock", outside}) {
            std::ofstream(file) << "x";
        }
        fs::create_directory_symlink(root, folder / "up");
        fs::create_symlink(outside, folder / "secret.png");
        ::stat(outside.c_str(), &secret);
    }
    ~Folder() { fs::remove_all(root); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder;
    static const tarnview::OpenFile base(tarnview::openPictureFolder(folder.folder.string()));
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const tarnview::OpenedPicture opened = tarnview::openPicture(base.get(), path);
    if (opened.verdict != tarnview::PathVerdict::kFile) {
        return 0;
    }
    // The file opened is one of the folder's own: never the secret beside it.
    struct stat file {};
    if (::fstat(opened.file.get(), &file) != 0 || !S_ISREG(file.st_mode) ||
        (file.st_dev == folder.secret.st_dev && file.st_ino == folder.secret.st_ino)) {
        std::abort();
    }
    return 0;
}
