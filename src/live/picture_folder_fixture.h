// SPDX-License-Identifier: GPL-3.0-or-later
// For the tests: a picture folder as the station keeps it, with a secret beside it and the
// links a hostile or careless hand could leave in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/scratch_folder.h"

namespace tarnview {

struct PictureFolderFixture {
    ScratchFolder scratch{"tarnview-live-test"};
    std::filesystem::path folder = std::filesystem::canonical(scratch.path()) / "pictures";

    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    PictureFolderFixture() {
        namespace fs = std::filesystem;
        const fs::path outside = folder.parent_path();
        fs::create_directories(folder / "2026-12-17");
        // A sibling whose name starts with the folder's: a prefix test on strings lets it by.
        fs::create_directories(outside / "pictures2");
        write(folder / "index.html", "<p>pictures</p>");
        write(folder / "latest.png", "PNG bytes");
        write(folder / "2026-12-17" / "index.html", "<p>the day</p>");
        write(folder / ".latest.png.partial-1", "half written");
        write(outside / "secret.txt", "secret");
        write(outside / "pictures2" / "secret.txt", "sibling secret");
        fs::create_symlink("../secret.txt", folder / "out.png");
        fs::create_symlink(outside, folder / "escape");
        fs::create_symlink("../pictures2/secret.txt", folder / "sibling.png");
        fs::create_symlink("latest.png", folder / "inner.png");
    }
};

}  // namespace tarnview
