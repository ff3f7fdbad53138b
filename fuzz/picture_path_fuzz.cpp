// SPDX-License-Identifier: GPL-3.0-or-later
// Any request path as a visitor of the live view sends it, against a picture folder that holds
// pictures, a day's folder, a hidden file and links that lead out of it: whatever the path, a
// file given out lies inside the folder and is none of the files outside it.
#include <stdlib.h>

#include <algorithm>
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
    fs::path root;     // holds the picture folder and the secret beside it
    fs::path folder;   // the picture folder's real path
    fs::path outside;  // a file beside the folder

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
    }
    ~Folder() { fs::remove_all(root); }
};

bool inside(const fs::path& file, const fs::path& folder) {
    const auto [end, unused] =
        std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return end == folder.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Folder folder;
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const tarnview::ResolvedPath resolved = tarnview::resolvePicturePath(folder.folder, path);
    if (resolved.verdict == tarnview::PathVerdict::kFile &&
        (!inside(resolved.file, folder.folder) || resolved.file == folder.outside)) {
        std::abort();
    }
    return 0;
}
